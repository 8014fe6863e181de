#include "tamarack/view/atlas_layout.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>

namespace tamarack::view {
namespace {

// Positions and sizes are summed in 64 bits and kept as u32, saturating.
std::uint32_t narrow32(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

// Width × height × layers × 4 within the budget; a product past 64 bits fits only the largest budget.
bool fits_budget(std::uint64_t width, std::uint64_t height, std::uint64_t layers, std::uint64_t budget) {
  std::uint64_t bytes = std::max<std::uint64_t>(width, 1);
  if (__builtin_mul_overflow(bytes, std::max<std::uint64_t>(height, 1), &bytes) ||
      __builtin_mul_overflow(bytes, std::max<std::uint64_t>(layers, 1), &bytes) ||
      __builtin_mul_overflow(bytes, std::uint64_t{4}, &bytes)) {
    return budget == std::numeric_limits<std::uint64_t>::max();
  }
  return bytes <= budget;
}

// Zero sides become 1; an item longer than cap is scaled so its longer side is cap.
AtlasSize normalise(AtlasSize item, std::uint32_t cap) {
  const std::uint64_t w = std::max<std::uint32_t>(item.width, 1);
  const std::uint64_t h = std::max<std::uint32_t>(item.height, 1);
  const std::uint64_t longest = std::max(w, h);
  if (longest <= cap) return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
  const auto scale = [&](std::uint64_t side) -> std::uint32_t {
    if (side * cap < longest) return 1;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(cap, side * cap / longest));
  };
  return {scale(w), scale(h)};
}

// Visits the shelf-packing widths: from the first width, doubling up to cap, until a trial at
// or past the max dimension. Returns the packing `pack` accepts first, if any.
template <typename Pack, typename Accept>
bool try_widths(std::uint32_t first, std::uint32_t cap, std::uint32_t max_dimension, Pack&& pack, Accept&& accept,
                AtlasPacking& out) {
  std::uint32_t width = first;
  for (;;) {
    AtlasPacking packing = pack(width);
    if (accept(packing)) {
      out = std::move(packing);
      return true;
    }
    if (width >= max_dimension) return false;
    width = narrow32(std::min<std::uint64_t>(std::uint64_t{width} * 2, cap));
  }
}

AtlasLayout single_shard(AtlasPacking packing) {
  AtlasLayout layout;
  layout.shards.push_back({packing.width, packing.height, 1});
  layout.placements = std::move(packing.placements);
  for (AtlasPlacement& p : layout.placements) p.shard = 0;
  return layout;
}

}  // namespace

std::vector<AtlasSize> mip_chain_sizes(std::uint32_t width, std::uint32_t height) {
  std::vector<AtlasSize> sizes{{std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1)}};
  const auto half = [](std::uint32_t side) { return side / 2 + (side < 2 ? 1 : 0); };
  while (sizes.back().width != 1 || sizes.back().height != 1) {
    sizes.push_back({half(sizes.back().width), half(sizes.back().height)});
  }
  return sizes;
}

std::vector<AtlasOffset> mip_cell_offsets(std::uint32_t width, std::uint32_t height) {
  const auto sizes = mip_chain_sizes(width, height);
  std::vector<AtlasOffset> offsets{{0, 0}};
  const std::uint32_t column = narrow32(std::uint64_t{sizes[0].width} + 1);
  std::uint64_t y = 0;
  for (std::size_t n = 1; n < sizes.size(); ++n) {
    if (n > 1) y += std::uint64_t{sizes[n - 1].height} + 1;
    offsets.push_back({column, narrow32(y)});
  }
  return offsets;
}

AtlasSize atlas_cell_extent(std::uint32_t width, std::uint32_t height) {
  const auto sizes = mip_chain_sizes(width, height);
  const auto offsets = mip_cell_offsets(width, height);
  std::uint64_t w = 0;
  std::uint64_t h = 0;
  for (std::size_t n = 0; n < sizes.size(); ++n) {
    w = std::max(w, std::uint64_t{offsets[n].x} + sizes[n].width);
    h = std::max(h, std::uint64_t{offsets[n].y} + sizes[n].height);
  }
  return {narrow32(w + 2), narrow32(h + 2)};
}

AtlasSize fit_sprite_to_cell(std::uint32_t width, std::uint32_t height, std::uint32_t limit) {
  const std::uint32_t w = std::max<std::uint32_t>(width, 1);
  const std::uint32_t h = std::max<std::uint32_t>(height, 1);
  const std::uint32_t l = std::max<std::uint32_t>(limit, 1);
  const auto fits = [&](AtlasSize s) {
    const AtlasSize cell = atlas_cell_extent(s.width, s.height);
    return cell.width <= l && cell.height <= l;
  };
  if (fits({w, h})) return {w, h};
  if (!fits({1, 1})) return {1, 1};
  const std::uint64_t longest = std::max(w, h);
  const auto candidate = [&](std::uint64_t s) {
    return AtlasSize{static_cast<std::uint32_t>(std::max<std::uint64_t>(w * s / longest, 1)),
                     static_cast<std::uint32_t>(std::max<std::uint64_t>(h * s / longest, 1))};
  };
  AtlasSize best{1, 1};
  std::uint64_t lo = 1;
  std::uint64_t hi = longest;
  while (lo <= hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    const AtlasSize c = candidate(mid);
    if (fits(c)) {
      best = c;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return best;
}

AtlasPacking pack_shelves_in_order(std::span<const AtlasSize> items, std::uint32_t texture_width) {
  AtlasPacking out;
  out.width = texture_width;
  out.placements.reserve(items.size());
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::uint64_t shelf = 0;
  for (const AtlasSize& item : items) {
    if (x + item.width > texture_width) {
      if (x != 0) {
        y += shelf;
        shelf = 0;
      }
      x = 0;
    }
    out.placements.push_back({0, 0, narrow32(x), narrow32(y), item.width, item.height});
    shelf = std::max<std::uint64_t>(shelf, item.height);
    x += item.width;
  }
  out.height = std::max<std::uint32_t>(narrow32(y + shelf), 1);
  return out;
}

AtlasPacking pack_shelves_by_height(std::span<const AtlasSize> items, std::uint32_t texture_width) {
  std::vector<std::size_t> visit(items.size());
  std::iota(visit.begin(), visit.end(), std::size_t{0});
  // Height descending, width descending, input position ascending: a total order, so any sort
  // gives the same visit order.
  std::sort(visit.begin(), visit.end(), [&](std::size_t a, std::size_t b) {
    if (items[a].height != items[b].height) return items[a].height > items[b].height;
    if (items[a].width != items[b].width) return items[a].width > items[b].width;
    return a < b;
  });
  struct Shelf {
    std::uint64_t y;
    std::uint64_t height;
    std::uint64_t used;
  };
  std::vector<Shelf> shelves;
  AtlasPacking out;
  out.width = texture_width;
  out.placements.resize(items.size());
  std::uint64_t total = 0;
  for (const std::size_t i : visit) {
    const AtlasSize item = items[i];
    auto shelf = std::find_if(shelves.begin(), shelves.end(), [&](const Shelf& s) {
      return s.height >= item.height && s.used + item.width <= texture_width;
    });
    if (shelf != shelves.end()) {
      out.placements[i] = {0, 0, narrow32(shelf->used), narrow32(shelf->y), item.width, item.height};
      shelf->used += item.width;
    } else {
      shelves.push_back({total, item.height, item.width});
      out.placements[i] = {0, 0, 0, narrow32(total), item.width, item.height};
      total += item.height;
    }
  }
  out.height = std::max<std::uint32_t>(narrow32(total), 1);
  return out;
}

AtlasLayout pack_layered_shards(std::span<const AtlasSize> items, std::uint32_t layer_width, std::uint32_t layer_height,
                                std::uint32_t max_dimension, std::uint64_t budget_bytes, std::uint32_t max_layers) {
  const std::uint32_t cap = std::max<std::uint32_t>(max_dimension, 1);
  const std::uint32_t fw = layer_width == 0 ? 1 : std::min(layer_width, cap);
  const std::uint32_t fh = layer_height == 0 ? 1 : std::min(layer_height, cap);
  const std::uint64_t layer_bytes = std::max<std::uint64_t>(saturating_mul(saturating_mul(fw, fh), 4), 1);
  const std::uint64_t layers_per_shard =
      budget_bytes < layer_bytes ? 1
                                 : std::min<std::uint64_t>(budget_bytes / layer_bytes, std::max<std::uint32_t>(max_layers, 1));

  AtlasLayout layout;
  layout.placements.reserve(items.size());
  std::optional<std::size_t> current;
  std::uint64_t x = 0, y = 0, shelf = 0, layer = 0;
  const auto open_shard = [&](const AtlasSize& item) {
    layout.shards.push_back({fw, item.height, 1});
    current = layout.shards.size() - 1;
    x = y = shelf = layer = 0;
  };
  for (const AtlasSize& raw : items) {
    const AtlasSize item = normalise(raw, cap);
    if (item.width > fw || item.height > fh) {
      // A shard of its own; the current shard's cursors stay.
      layout.shards.push_back({item.width, item.height, 1});
      layout.placements.push_back({static_cast<std::uint32_t>(layout.shards.size() - 1), 0, 0, 0, item.width, item.height});
      continue;
    }
    if (!current) {
      open_shard(item);
    } else {
      if (x != 0 && x + item.width > fw) {
        y += shelf;
        x = 0;
        shelf = 0;
      }
      if (y + item.height > fh) {
        ++layer;
        x = y = shelf = 0;
        if (layer >= layers_per_shard) open_shard(item);
      }
    }
    AtlasShard& shard = layout.shards[*current];
    layout.placements.push_back({static_cast<std::uint32_t>(*current), narrow32(layer), narrow32(x), narrow32(y),
                                 item.width, item.height});
    shelf = std::max<std::uint64_t>(shelf, item.height);
    shard.height = std::max(shard.height, narrow32(y + shelf));
    shard.layers = std::max(shard.layers, narrow32(layer + 1));
    x += item.width;
  }
  if (layout.shards.empty()) layout.shards.push_back({1, 1, 1});
  return layout;
}

AtlasLayout plan_atlas_layout(std::span<const AtlasSize> items, std::uint32_t max_dimension, std::uint64_t budget_bytes,
                              std::uint32_t max_layers) {
  if (items.empty()) return {{{1, 1, 1}}, {}};
  const std::uint32_t cap = std::max<std::uint32_t>(max_dimension, 1);
  std::vector<AtlasSize> normalised;
  const bool all_fit = std::all_of(items.begin(), items.end(), [&](const AtlasSize& s) {
    return s.width != 0 && s.height != 0 && s.width <= cap && s.height <= cap;
  });
  if (!all_fit) {
    normalised.reserve(items.size());
    for (const AtlasSize& s : items) normalised.push_back(normalise(s, cap));
    items = normalised;
  }
  std::uint32_t widest = 0;
  for (const AtlasSize& s : items) widest = std::max(widest, s.width);
  const std::uint32_t first = std::max(std::min(widest, cap), std::min<std::uint32_t>(cap, 1024));
  const std::uint32_t layers = std::max<std::uint32_t>(max_layers, 1);
  const auto accept = [&](const AtlasPacking& p) {
    return p.width <= cap && p.height <= cap && p.layers <= layers &&
           fits_budget(p.width, p.height, p.layers, budget_bytes);
  };
  AtlasPacking packing;
  if (try_widths(first, cap, max_dimension, [&](std::uint32_t w) { return pack_shelves_in_order(items, w); }, accept,
                 packing) ||
      try_widths(first, cap, max_dimension, [&](std::uint32_t w) { return pack_shelves_by_height(items, w); }, accept,
                 packing)) {
    return single_shard(std::move(packing));
  }
  const std::uint32_t side = std::min<std::uint32_t>(cap, 4096);
  return pack_layered_shards(items, side, side, max_dimension, budget_bytes, layers);
}

}  // namespace tamarack::view
