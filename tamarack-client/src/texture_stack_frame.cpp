#include "tamarack/client/texture_stack_frame.hpp"

#include "tamarack/tag/g3/txst.hpp"
#include "tamarack/tag/tag_set.hpp"

#include <limits>

namespace tamarack::client {
namespace {

const tag::TextureStack* stack_for(TextureStackLookup& context, common::TagId id) {
  auto found = context.stacks.find(id);
  if (found == context.stacks.end()) {
    std::shared_ptr<const tag::TextureStack> stack;
    if (context.archives != nullptr) {
      if (auto bytes = tag::tag_set_find(*context.archives, common::FourCC("txst"), id)) {
        if (auto decoded = tag::texture_stack_decode(*bytes)) {
          stack = std::make_shared<const tag::TextureStack>(std::move(*decoded));
        }
      }
    }
    found = context.stacks.emplace(id, std::move(stack)).first;
  }
  return found->second.get();
}

}  // namespace

std::uint8_t texture_stack_size_shift(std::uint16_t first, std::uint16_t second) noexcept {
  if (first == 0) return 0;
  for (std::uint8_t n = 0; n <= 15; ++n) {
    if ((std::uint32_t{first} << n) >= second) return n;
  }
  return 16;
}

std::optional<TextureStackFrameSlot> texture_stack_frame_slot(TextureStackLookup& context, common::TagId id,
                                                              std::uint16_t frame) {
  if ((frame & kNoTextureStackFrame) != 0) return std::nullopt;
  if (const auto cached = context.slots.find({id, frame}); cached != context.slots.end()) return cached->second;
  const tag::TextureStack* stack = stack_for(context, id);
  if (stack == nullptr || frame >= stack->stacks.size() || context.uploads == nullptr) return std::nullopt;
  const auto& layers = stack->stacks[frame].layers;
  if (layers.empty() || layers.front().payload.empty()) return std::nullopt;
  const tag::TxstLayer& layer = layers.front();
  auto image = tag::texture_stack_decode_image(layer);
  if (!image) return std::nullopt;
  if (context.uploads->size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  const TextureStackFrameSlot slot{static_cast<std::uint32_t>(context.uploads->size()), texture_stack_size_shift(layer.width, layer.height)};
  context.uploads->push_back({layer.width, layer.height, std::move(*image)});
  context.slots.emplace(std::pair{id, frame}, slot);
  return slot;
}

}  // namespace tamarack::client
