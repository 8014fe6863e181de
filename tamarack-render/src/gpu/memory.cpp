#include "memory.hpp"

#include <algorithm>
#include <cstring>

namespace tamarack::render::gpu::detail {

namespace {

VkDeviceSize align_up(VkDeviceSize value, VkDeviceSize alignment) {
  return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

}  // namespace

void MemoryAllocator::init(VkPhysicalDevice physical, VkDevice device, VkDeviceSize non_coherent_atom) {
  device_ = device;
  atom_ = std::max<VkDeviceSize>(non_coherent_atom, 1);
  vkGetPhysicalDeviceMemoryProperties(physical, &properties_);
}

std::optional<std::uint32_t> MemoryAllocator::find_type(std::uint32_t bits, MemoryKind kind) const {
  VkMemoryPropertyFlags required = 0;
  VkMemoryPropertyFlags preferred = 0;
  VkMemoryPropertyFlags avoided = 0;
  switch (kind) {
    case MemoryKind::DeviceLocal:
      preferred = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
      avoided = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
      break;
    case MemoryKind::Upload:
      required = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
      preferred = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
      break;
    case MemoryKind::Readback:
      required = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
      preferred = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
      break;
  }
  std::optional<std::uint32_t> best;
  int best_score = -1;
  for (std::uint32_t i = 0; i < properties_.memoryTypeCount; ++i) {
    if ((bits & (1u << i)) == 0) continue;
    const VkMemoryPropertyFlags flags = properties_.memoryTypes[i].propertyFlags;
    if ((flags & required) != required) continue;
    int score = 0;
    if ((flags & preferred) == preferred) score += 2;
    if ((flags & avoided) == 0) score += 1;
    if (score > best_score) {
      best_score = score;
      best = i;
    }
  }
  return best;
}

std::unique_ptr<MemoryAllocator::Block> MemoryAllocator::new_block(std::uint32_t memory_type, VkDeviceSize size) {
  VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  info.allocationSize = size;
  info.memoryTypeIndex = memory_type;
  auto block = std::make_unique<Block>();
  if (vkAllocateMemory(device_, &info, nullptr, &block->memory) != VK_SUCCESS) return nullptr;
  block->size = size;
  if (properties_.memoryTypes[memory_type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) {
    void* mapped = nullptr;
    if (vkMapMemory(device_, block->memory, 0, VK_WHOLE_SIZE, 0, &mapped) == VK_SUCCESS) {
      block->mapped = static_cast<std::uint8_t*>(mapped);
    }
  }
  block->free_ranges.emplace(0, size);
  return block;
}

void MemoryAllocator::release_block(Block& block) {
  if (block.memory == VK_NULL_HANDLE) return;
  if (block.mapped) vkUnmapMemory(device_, block.memory);
  vkFreeMemory(device_, block.memory, nullptr);
  block.memory = VK_NULL_HANDLE;
}

std::optional<Allocation> MemoryAllocator::allocate(const VkMemoryRequirements& requirements, MemoryKind kind,
                                                    bool linear, bool own_memory) {
  const auto type = find_type(requirements.memoryTypeBits, kind);
  if (!type) return std::nullopt;
  const bool coherent = (properties_.memoryTypes[*type].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
  // Host-visible allocations on non-coherent memory are aligned to the atom so that flushes of
  // one never touch a neighbour.
  const VkDeviceSize alignment = std::max(requirements.alignment, coherent ? VkDeviceSize{1} : atom_);
  const VkDeviceSize size = align_up(std::max<VkDeviceSize>(requirements.size, 1), coherent ? 1 : atom_);

  std::lock_guard lock(mutex_);
  std::uint32_t pool_index = 0;
  for (; pool_index < pools_.size(); ++pool_index) {
    if (pools_[pool_index].memory_type == *type && pools_[pool_index].linear == linear) break;
  }
  if (pool_index == pools_.size()) pools_.push_back(Pool{*type, linear, {}});
  Pool& pool = pools_[pool_index];

  auto place = [&](Block& block, std::uint32_t block_index) -> std::optional<Allocation> {
    for (auto it = block.free_ranges.begin(); it != block.free_ranges.end(); ++it) {
      const VkDeviceSize start = align_up(it->first, alignment);
      const VkDeviceSize end = it->first + it->second;
      if (start > end || end - start < size) continue;
      const VkDeviceSize range_start = it->first;
      block.free_ranges.erase(it);
      if (start > range_start) block.free_ranges.emplace(range_start, start - range_start);
      if (start + size < end) block.free_ranges.emplace(start + size, end - (start + size));
      block.used += size;
      Allocation a;
      a.memory = block.memory;
      a.offset = start;
      a.size = size;
      a.mapped = block.mapped ? block.mapped + start : nullptr;
      a.coherent = coherent;
      a.pool = pool_index;
      a.block = block_index;
      a.dedicated = block.dedicated;
      return a;
    }
    return std::nullopt;
  };

  // A new block goes into the first free slot of the pool, and the allocation into it.
  auto adopt = [&](std::unique_ptr<Block> block) -> std::optional<Allocation> {
    if (!block) return std::nullopt;
    std::uint32_t i = 0;
    while (i < pool.blocks.size() && pool.blocks[i]) ++i;
    if (i == pool.blocks.size()) pool.blocks.emplace_back();
    pool.blocks[i] = std::move(block);
    return place(*pool.blocks[i], i);
  };

  // Large resources get memory of their own, so a block never strands most of its space.
  if (own_memory || size > kBlockSize / 2) {
    auto block = new_block(*type, size);
    if (block) block->dedicated = true;
    return adopt(std::move(block));
  }
  for (std::uint32_t i = 0; i < pool.blocks.size(); ++i) {
    if (!pool.blocks[i] || pool.blocks[i]->dedicated) continue;
    if (auto a = place(*pool.blocks[i], i)) return a;
  }
  return adopt(new_block(*type, kBlockSize));
}

void MemoryAllocator::free(const Allocation& allocation) {
  if (allocation.memory == VK_NULL_HANDLE) return;
  std::lock_guard lock(mutex_);
  if (allocation.pool >= pools_.size()) return;
  Pool& pool = pools_[allocation.pool];
  if (allocation.block >= pool.blocks.size() || !pool.blocks[allocation.block]) return;
  Block& block = *pool.blocks[allocation.block];
  block.used -= allocation.size;
  auto [it, inserted] = block.free_ranges.emplace(allocation.offset, allocation.size);
  (void)inserted;
  // Merge with the neighbours so that the block's space stays in few ranges.
  if (auto next = std::next(it); next != block.free_ranges.end() && it->first + it->second == next->first) {
    it->second += next->second;
    block.free_ranges.erase(next);
  }
  if (it != block.free_ranges.begin()) {
    auto prev = std::prev(it);
    if (prev->first + prev->second == it->first) {
      prev->second += it->second;
      block.free_ranges.erase(it);
    }
  }
  if (block.used == 0) {
    // Keep one empty shared block per pool for the next allocation; give back the rest.
    bool other_empty = false;
    for (const auto& b : pool.blocks) {
      if (b && b.get() != &block && !b->dedicated && b->used == 0) other_empty = true;
    }
    if (block.dedicated || other_empty) {
      release_block(block);
      pool.blocks[allocation.block].reset();
    }
  }
}

VkMappedMemoryRange MemoryAllocator::range(const Allocation& allocation, VkDeviceSize offset,
                                           VkDeviceSize size) const {
  VkMappedMemoryRange r{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
  r.memory = allocation.memory;
  const VkDeviceSize start = (allocation.offset + offset) / atom_ * atom_;
  VkDeviceSize end = align_up(allocation.offset + offset + size, atom_);
  end = std::min(end, allocation.offset + allocation.size);
  r.offset = start;
  r.size = end - start;
  return r;
}

void MemoryAllocator::flush(const Allocation& allocation, VkDeviceSize offset, VkDeviceSize size) const {
  if (allocation.coherent || !allocation.mapped || size == 0) return;
  const auto r = range(allocation, offset, size);
  vkFlushMappedMemoryRanges(device_, 1, &r);
}

void MemoryAllocator::invalidate(const Allocation& allocation, VkDeviceSize offset, VkDeviceSize size) const {
  if (allocation.coherent || !allocation.mapped || size == 0) return;
  const auto r = range(allocation, offset, size);
  vkInvalidateMappedMemoryRanges(device_, 1, &r);
}

void MemoryAllocator::destroy() {
  std::lock_guard lock(mutex_);
  for (auto& pool : pools_) {
    for (auto& block : pool.blocks) {
      if (block) release_block(*block);
    }
  }
  pools_.clear();
}

}  // namespace tamarack::render::gpu::detail
