#pragma once
// Device memory sub-allocated from large blocks, one pool per memory type and tiling (so linear
// and optimal resources never share a block and the buffer-image granularity cannot bite).

#include <vulkan/vulkan.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tamarack::render::gpu::detail {

enum class MemoryKind : std::uint8_t {
  DeviceLocal,  // GPU-only use; host-visible memory is accepted where it is all there is
  Upload,       // written by the CPU, read by the GPU
  Readback,     // written by the GPU, read by the CPU (cached where offered)
};

struct Allocation {
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  VkDeviceSize size = 0;
  std::uint8_t* mapped = nullptr;  // null unless the memory is host-visible
  bool coherent = true;
  std::uint32_t pool = 0;
  std::uint32_t block = 0;
  bool dedicated = false;
};

class MemoryAllocator {
 public:
  static constexpr VkDeviceSize kBlockSize = VkDeviceSize{64} << 20;

  void init(VkPhysicalDevice physical, VkDevice device, VkDeviceSize non_coherent_atom);
  // `own_memory` gives the resource a memory object of its own instead of a place in a block.
  std::optional<Allocation> allocate(const VkMemoryRequirements& requirements, MemoryKind kind, bool linear,
                                     bool own_memory = false);
  void free(const Allocation& allocation);
  // Makes CPU writes visible to the GPU / GPU writes visible to the CPU on non-coherent memory.
  void flush(const Allocation& allocation, VkDeviceSize offset, VkDeviceSize size) const;
  void invalidate(const Allocation& allocation, VkDeviceSize offset, VkDeviceSize size) const;
  void destroy();

 private:
  struct Block {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    std::uint8_t* mapped = nullptr;
    std::map<VkDeviceSize, VkDeviceSize> free_ranges;  // offset -> size
    VkDeviceSize used = 0;
    bool dedicated = false;
  };
  struct Pool {
    std::uint32_t memory_type = 0;
    bool linear = false;
    std::vector<std::unique_ptr<Block>> blocks;
  };

  std::optional<std::uint32_t> find_type(std::uint32_t bits, MemoryKind kind) const;
  std::unique_ptr<Block> new_block(std::uint32_t memory_type, VkDeviceSize size);
  void release_block(Block& block);
  VkMappedMemoryRange range(const Allocation& allocation, VkDeviceSize offset, VkDeviceSize size) const;

  VkDevice device_ = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties properties_{};
  VkDeviceSize atom_ = 1;
  std::mutex mutex_;
  std::vector<Pool> pools_;
};

}  // namespace tamarack::render::gpu::detail
