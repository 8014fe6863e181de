#include "tamarack/render/detail.hpp"

#include "tamarack/common/invariant.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/render/image_resize.hpp"
#include "tamarack/render/pipeline.hpp"
#include "tamarack/render/rgba_expand.hpp"

#include <algorithm>
#include <cstddef>

namespace tamarack::render {

namespace {

constexpr std::string_view kLogTarget = "tamarack_render::detail";

std::uint8_t byte_at(std::span<const std::uint8_t> layer, std::uint64_t index) {
  return index < layer.size() ? layer[static_cast<std::size_t>(index)] : 0;
}

// The vertex-layer value at grid point (column, row); 0 outside the map.
std::uint32_t vertex_value(const PackedDetailMap& map, std::uint32_t column, std::uint32_t row) {
  if (column >= map.width || row >= map.height) return 0;
  return byte_at(map.vertex_layer, std::uint64_t{row} * map.width + column);
}

// The eight triangles of a block's fan: cell, word slot, triangle-layer byte, corners 1 and 2.
struct FanTriangle {
  LocalPoint cell;
  std::uint32_t half;
  std::uint32_t layer_byte;
  LocalPoint corner1;
  LocalPoint corner2;
};
constexpr std::array<FanTriangle, 8> kFan{{
    {{1, 0}, 0, 0, {2, 0}, {1, 0}},
    {{0, 0}, 1, 1, {1, 0}, {0, 0}},
    {{1, 1}, 0, 1, {2, 2}, {2, 1}},
    {{1, 0}, 1, 1, {2, 1}, {2, 0}},
    {{0, 1}, 0, 1, {0, 2}, {1, 2}},
    {{1, 1}, 1, 0, {1, 2}, {2, 2}},
    {{0, 0}, 0, 0, {0, 0}, {0, 1}},
    {{0, 1}, 1, 0, {0, 1}, {0, 2}},
}};

std::uint32_t corner_word(std::uint32_t c, std::uint32_t v1, std::uint32_t v2) {
  std::array<std::uint32_t, 3> values{c, v1, v2};
  std::array<std::uint32_t, 3> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  if (c == 0 && v1 == 0 && v2 == 0) return kDetailBlendOnly;
  std::uint32_t word = (c == v1 && v1 == v2) ? 0 : kDetailBlendOnly;
  std::uint32_t entry = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::uint32_t value = sorted[i];
    if (value == 0 || (i > 0 && value == sorted[i - 1])) continue;
    std::uint32_t mask = 0;
    for (std::uint32_t k = 0; k < 3; ++k) mask |= values[k] == value ? (1u << k) : 0u;
    word |= mask << (3 * entry);
    word |= (value & 0x7Fu) << (entry == 0 ? 9 : entry == 1 ? 16 : 23);
    ++entry;
  }
  return word;
}

}  // namespace

// ---- detail map ----

CompactedDetail compact_detail_definitions(const DetailMap& map) {
  const std::size_t n = map.definitions.size();
  std::array<std::uint8_t, 256> fold{};
  for (std::uint32_t i = 1; i < kDetailDefinitions && i < n; ++i) {
    const DetailDefinition& d = map.definitions[i];
    if (d.texture_id == -1) continue;
    std::uint32_t j = 1;
    while (map.definitions[j].texture_id != d.texture_id || map.definitions[j].kind != d.kind) ++j;
    fold[i] = static_cast<std::uint8_t>(j);
  }
  CompactedDetail out;
  out.vertex_layer.reserve(map.vertex_layer.size());
  out.triangle_layer.reserve(map.triangle_layer.size());
  std::array<bool, 128> used{};
  used[0] = true;
  for (std::uint8_t v : map.vertex_layer) {
    out.vertex_layer.push_back(fold[v]);
    used[fold[v]] = true;
  }
  for (std::uint8_t v : map.triangle_layer) {
    out.triangle_layer.push_back(fold[v]);
    used[fold[v]] = true;
  }
  std::array<std::uint8_t, 128> renumber{};
  for (std::uint32_t i = 0; i < kDetailDefinitions; ++i) {
    if (!used[i] || i >= n) continue;
    renumber[i] = static_cast<std::uint8_t>(out.definitions.size());
    out.definitions.push_back(map.definitions[i]);
  }
  out.definitions.resize(kDetailDefinitions);
  for (std::uint8_t& v : out.vertex_layer) v = renumber[v];
  for (std::uint8_t& v : out.triangle_layer) v = renumber[v];
  return out;
}

std::optional<PackedDetailMap> pack_detail_map(const DetailMap& map) {
  if (map.definitions.empty()) return std::nullopt;
  CompactedDetail compacted = compact_detail_definitions(map);
  PackedDetailMap out;
  out.definitions = std::move(compacted.definitions);
  out.vertex_layer = std::move(compacted.vertex_layer);
  out.triangle_layer = std::move(compacted.triangle_layer);
  out.width = map.width;
  out.height = map.height;
  out.words.assign(std::size_t{map.width} * map.height * 2, 0);
  for (std::uint32_t r = 0; r < map.height; r += 2) {
    for (std::uint32_t c = 0; c < map.width; c += 2) {
      const std::uint32_t centre = vertex_value(out, c + 1, r + 1);
      for (const FanTriangle& t : kFan) {
        const std::uint32_t cx = c + t.cell.x;
        const std::uint32_t cy = r + t.cell.y;
        if (cx >= map.width || cy >= map.height) continue;
        const std::uint64_t cell = std::uint64_t{cy} * map.width + cx;
        const std::uint32_t covering = byte_at(out.triangle_layer, 2 * cell + t.layer_byte);
        const std::uint32_t word =
            covering != 0 ? (covering << 9 | 7u)
                          : corner_word(centre, vertex_value(out, c + t.corner1.x, r + t.corner1.y),
                                        vertex_value(out, c + t.corner2.x, r + t.corner2.y));
        out.words[static_cast<std::size_t>(2 * cell + t.half)] = word;
      }
    }
  }
  return out;
}

std::uint32_t detail_word_entry_count(std::uint32_t word) {
  return ((word & 0x7u) != 0 ? 1u : 0u) + ((word & 0x38u) != 0 ? 1u : 0u) + ((word & 0x1C0u) != 0 ? 1u : 0u);
}

std::vector<RippleDetailLayer> detail_layer_table(const PackedDetailMap& map) {
  std::vector<RippleDetailLayer> out;
  out.reserve(map.definitions.size());
  for (const DetailDefinition& d : map.definitions) {
    out.push_back({d.texture_id != -1 ? 1u : 0u, d.layer_index, d.scale_u, d.scale_v});
  }
  return out;
}

RippleDetailData ripple_detail_data(const PackedDetailMap& map) {
  return {map.words, map.width, map.height, detail_layer_table(map)};
}

DetailVertex detail_vertex_for(std::uint32_t word, std::uint32_t column, std::uint32_t row, std::uint32_t corner,
                               std::span<const RippleDetailLayer> layers) {
  DetailVertex out;
  const std::uint32_t n = detail_word_entry_count(word);
  const std::array<std::uint32_t, 3> shifts{9, 16, 23};
  std::array<std::array<float, 2>*, 3> coords{&out.coord0, &out.coord1, &out.coord2};
  for (std::uint32_t l = 0; l < n; ++l) {
    const std::uint32_t id = (word >> shifts[l]) & 0x7Fu;
    if (id >= layers.size() || layers[id].present != 1) continue;
    const RippleDetailLayer& layer = layers[id];
    *coords[l] = {layer.scale_u * -static_cast<float>(column), layer.scale_v * static_cast<float>(row)};
    out.layers |= std::uint32_t{layer.layer_index} << (8 * l);
    out.weights[l] = ((word >> (corner + 3 * l)) & 1u) != 0 ? 0xFF : 0;
  }
  return out;
}

// ---- detail geometry ----

DetailGeometry build_detail_geometry(const tag::Mesh& mesh, float scale, std::uint32_t option_flags,
                                     const BlockFlagGrid* blocks, const PackedDetailMap& map) {
  const std::uint32_t w = mesh.cell_width;
  const std::uint32_t h = mesh.cell_height;
  const std::uint32_t row_length = w + 1;
  std::vector<TerrainVertex> grid = build_grid_vertices(mesh, scale, option_flags);
  std::vector<DetailMidpoint> midpoints(grid.size());

  struct Triangle {
    std::array<std::uint32_t, 3> grid_index{};
    std::array<std::uint32_t, 3> corner{};
    std::array<LocalPoint, 3> point{};
    std::uint32_t word = 0;
    std::uint32_t block = 0;
    std::vector<DetailCoarseVertex> coarse;
  };
  std::vector<Triangle> media;
  std::vector<Triangle> dry;

  for (std::uint32_t block_row = 0; block_row < h / 2; ++block_row) {
    const std::uint32_t by = 2 * block_row;
    for (std::uint32_t block_column = 0; block_column < w / 2; ++block_column) {
      const std::uint32_t bx = 2 * block_column;
      const std::uint32_t flags = block_flags(mesh, blocks, bx, by);
      const auto halves = block_half_triangles(flags);
      std::array<std::uint32_t, 8> keys{};
      for (std::size_t i = 0; i < halves.size(); ++i) keys[i] = half_triangle_fan_slot(halves[i], flags, bx, by);
      for (std::size_t i = 0; i < halves.size(); ++i) {
        const BlockHalfTriangle& t = halves[i];
        Triangle out;
        out.block = block_row * (w / 2) + block_column;
        for (std::uint32_t k = 0; k < 3; ++k) {
          out.point[k] = {bx + t.vertices[k].x, by + t.vertices[k].y};
          out.grid_index[k] = out.point[k].y * row_length + out.point[k].x;
          out.corner[k] = k;
        }
        const std::uint32_t cx = bx + t.cell.x;
        const std::uint32_t cy = by + t.cell.y;
        out.word = kDetailBlendOnly;
        if (cx < map.width && cy < map.height) {
          const std::uint64_t slot = 2 * (std::uint64_t{cy} * map.width + cx) + t.half;
          if (slot < map.words.size()) out.word = map.words[static_cast<std::size_t>(slot)];
        }
        for (std::size_t j = 0; j < halves.size(); ++j) {
          if (keys[j] != keys[i]) continue;
          for (const LocalPoint& p : halves[j].vertices) {
            const std::uint32_t g = (by + p.y) * row_length + bx + p.x;
            const bool seen = std::any_of(out.coarse.begin(), out.coarse.end(),
                                          [&](const DetailCoarseVertex& e) { return e.grid_index == g; });
            if (!seen) out.coarse.push_back({g, grid[g].position});
          }
        }
        if (local_cross(t.vertices) < 0) {
          std::swap(out.point[1], out.point[2]);
          std::swap(out.grid_index[1], out.grid_index[2]);
          std::swap(out.corner[1], out.corner[2]);
        }
        (t.media ? media : dry).push_back(std::move(out));
      }
      for (const BlockEdge& e : block_long_edges(flags, bx, by)) {
        const std::uint32_t m = (by + e.midpoint.y) * row_length + bx + e.midpoint.x;
        const std::uint32_t a = (by + e.a.y) * row_length + bx + e.a.x;
        const std::uint32_t b = (by + e.b.y) * row_length + bx + e.b.x;
        for (std::size_t k = 0; k < 3; ++k) {
          grid[m].position[k] = (grid[a].position[k] + grid[b].position[k]) * 0.5f;
        }
        midpoints[m] = {1, bx + e.a.x, by + e.a.y, bx + e.b.x, by + e.b.y};
      }
    }
  }

  DetailGeometry out;
  out.media_triangles = static_cast<std::uint32_t>(media.size());
  const std::size_t total = media.size() + dry.size();
  out.vertices.reserve(total * 3);
  out.sources.reserve(total * 3);
  out.words.reserve(total);
  out.coarse.reserve(total);
  out.blocks.reserve(total);
  for (std::vector<Triangle>* list : {&media, &dry}) {
    for (Triangle& t : *list) {
      out.words.push_back(t.word);
      out.coarse.push_back(std::move(t.coarse));
      out.blocks.push_back(t.block);
      for (std::uint32_t k = 0; k < 3; ++k) {
        const std::uint32_t g = t.grid_index[k];
        out.vertices.push_back(grid[g]);
        out.sources.push_back({t.corner[k], midpoints[g], t.point[k].x, t.point[k].y});
      }
    }
  }
  return out;
}

std::array<DepthPoint, 3> triangle_vertex_depth_points(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  return {DepthPoint::grid_vertex(a), DepthPoint::grid_vertex(b), DepthPoint::grid_vertex(c)};
}

std::vector<DetailVertex> detail_vertex_attributes(std::span<const DetailVertexSource> sources,
                                                   std::uint32_t first_vertex, const DetailGeometry& geometry,
                                                   const PackedDetailMap& map) {
  const std::vector<RippleDetailLayer> layers = detail_layer_table(map);
  return detail_corner_vertices(sources, first_vertex, [&](std::uint32_t triangle, const DetailVertexSource& s) {
    if (triangle >= geometry.words.size()) common::broken_invariant("detail vertex past the detail triangles");
    return detail_vertex_for(geometry.words[triangle], s.column, s.row, static_cast<std::uint32_t>(s.corner), layers);
  });
}

// ---- detail texture array ----

std::optional<std::uint64_t> rgba_mip_chain_bytes(std::uint32_t width, std::uint32_t height) {
  std::uint64_t w = std::max<std::uint32_t>(width, 1);
  std::uint64_t h = std::max<std::uint32_t>(height, 1);
  std::uint64_t total = 0;
  for (;;) {
    total += w * h * 4;
    if (w == 1 && h == 1) return total;
    w = std::max<std::uint64_t>(w / 2, 1);
    h = std::max<std::uint64_t>(h / 2, 1);
  }
}

std::optional<std::vector<MipLevel>> build_rgba_mip_chain(std::uint32_t width, std::uint32_t height,
                                                          std::vector<std::uint8_t> rgba) {
  if (width == 0 || height == 0 || width > kDetailMaxSide || height > kDetailMaxSide ||
      rgba.size() != std::size_t{width} * height * 4) {
    return std::nullopt;
  }
  std::vector<MipLevel> levels;
  levels.push_back({width, height, std::move(rgba)});
  while (levels.back().width != 1 || levels.back().height != 1) {
    const MipLevel& src = levels.back();
    const std::uint32_t w = src.width;
    const std::uint32_t h = src.height;
    MipLevel next{std::max(w / 2, 1u), std::max(h / 2, 1u), {}};
    next.rgba.resize(std::size_t{next.width} * next.height * 4);
    for (std::uint32_t y = 0; y < next.height; ++y) {
      const std::size_t r0 = std::min(2 * y, h - 1);
      const std::size_t r1 = std::min(2 * y + 1, h - 1);
      for (std::uint32_t x = 0; x < next.width; ++x) {
        const std::size_t c0 = std::min(2 * x, w - 1);
        const std::size_t c1 = std::min(2 * x + 1, w - 1);
        for (std::size_t c = 0; c < 4; ++c) {
          const unsigned sum = src.rgba[(r0 * w + c0) * 4 + c] + src.rgba[(r0 * w + c1) * 4 + c] +
                               src.rgba[(r1 * w + c0) * 4 + c] + src.rgba[(r1 * w + c1) * 4 + c];
          next.rgba[(std::size_t{y} * next.width + x) * 4 + c] = static_cast<std::uint8_t>((sum + 2) >> 2);
        }
      }
    }
    levels.push_back(std::move(next));
  }
  return levels;
}

std::vector<MipLevel> detail_layer_mips(const DetailImageSet& images, std::uint32_t layer, std::uint32_t width,
                                        std::uint32_t height) {
  if (layer >= images.size()) common::broken_invariant("detail layer past the detail images");
  const DetailImage& image = images[layer];
  std::vector<std::uint8_t> rgba = rgb_to_rgba(image.rgb);
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  if (image.width != width || image.height != height) {
    const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
    if (pixels > rgba.size() / 4) return {};
    RgbaImage source{image.width, image.height, std::move(rgba)};
    rgba = resize_rgba_image(source, width, height).rgba;
  }
  return build_rgba_mip_chain(width, height, std::move(rgba)).value_or(std::vector<MipLevel>{});
}

namespace {

std::uint32_t mip_count(std::uint32_t width, std::uint32_t height) {
  std::uint32_t side = std::max({width, height, 1u});
  std::uint32_t n = 1;
  while (side > 1) {
    side /= 2;
    ++n;
  }
  return n;
}

double mebibytes(std::uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

// The estimate of a full chain times the layers; absent on overflow.
std::optional<std::uint64_t> array_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t layers) {
  const std::optional<std::uint64_t> chain = rgba_mip_chain_bytes(width, height);
  if (!chain || (layers != 0 && *chain > UINT64_MAX / layers)) return std::nullopt;
  return *chain * layers;
}

}  // namespace

DetailTextureArray create_detail_texture_array(gpu::Device& device, gpu::Queue& queue,
                                               const gpu::BindGroupLayout& layout, const DetailImageSet& images) {
  std::uint32_t w0 = 1;
  std::uint32_t h0 = 1;
  for (const DetailImage& image : images) {
    w0 = std::max(w0, image.width);
    h0 = std::max(h0, image.height);
  }
  const std::uint32_t wanted_layers = std::max<std::uint32_t>(static_cast<std::uint32_t>(images.size()), 1);
  const gpu::Limits& limits = device.limits();
  const std::uint32_t layer_limit = std::max(limits.max_texture_array_layers, 1u);
  const std::uint32_t layers = std::min(wanted_layers, layer_limit);
  if (wanted_layers > layer_limit) {
    common::log::warn(kLogTarget,
                      "Detail Texture Array layer count {} exceeds max_texture_array_layers={}; clamping to {}",
                      wanted_layers, layer_limit, layers);
  }
  const std::uint32_t side_limit = std::max(limits.max_texture_dimension_2d, 1u);
  const std::uint32_t cap = std::min(side_limit, kDetailMaxSide);
  std::uint32_t w = w0;
  std::uint32_t h = h0;
  for (;;) {
    if (w <= cap && h <= cap) {
      const std::optional<std::uint64_t> est = array_bytes(w, h, layers);
      if (est && *est <= kDetailArrayBudget) break;
    }
    if (w < 2 && h < 2) break;
    w = std::max(w / 2, 1u);
    h = std::max(h / 2, 1u);
  }
  const std::uint32_t width = std::min(w, side_limit);
  const std::uint32_t height = std::min(h, side_limit);
  const std::uint32_t mips = mip_count(width, height);
  const std::uint64_t est = array_bytes(width, height, layers).value_or(UINT64_MAX);
  if (width != w0 || height != h0) {
    const std::optional<std::uint64_t> wanted = array_bytes(w0, h0, layers);
    common::log::warn(kLogTarget,
                      "Detail Texture Array {}x{}x{} (est={:.1f} MiB) exceeds single-array budget; capping layer "
                      "dimensions to {}x{}x{} (mips={}, est={:.1f} MiB)",
                      w0, h0, layers, mebibytes(wanted.value_or(UINT64_MAX)), width, height, layers, mips,
                      mebibytes(est));
  }
  if (est > kDetailLargeTexture) {
    common::log::info(kLogTarget,
                      "Allocating large GPU texture 'Detail Texture Array': {}x{}x{}, mips={}, format=Rgba8Unorm, "
                      "est={:.1f} MiB",
                      width, height, layers, mips, mebibytes(est));
  }

  DetailTextureArray out;
  out.width = width;
  out.height = height;
  out.layers = layers;
  out.mip_levels = mips;
  out.texture = device.create_texture({"Detail Texture Array",
                                       {width, height, layers},
                                       mips,
                                       1,
                                       gpu::TextureFormat::Rgba8Unorm,
                                       gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc,
                                       {}});
  std::uint64_t since_flush = 0;
  const std::uint32_t uploaded = std::min(static_cast<std::uint32_t>(images.size()), layers);
  for (std::uint32_t i = 0; i < uploaded; ++i) {
    const std::vector<MipLevel> levels = detail_layer_mips(images, i, width, height);
    for (std::uint32_t k = 0; k < levels.size(); ++k) {
      const MipLevel& level = levels[k];
      queue.write_texture({out.texture, k, {0, 0, i}, gpu::TextureAspect::All}, level.rgba,
                          {0, level.width * 4, level.height}, {level.width, level.height, 1});
      since_flush += level.rgba.size();
    }
    if (since_flush >= kDetailUploadFlush) {
      submit_and_wait(device, queue);
      since_flush = 0;
    }
  }
  gpu::TextureViewDescriptor view_descriptor;
  view_descriptor.label = "Detail Texture Array View";
  view_descriptor.dimension = gpu::TextureViewDimension::D2Array;
  const gpu::TextureView view = out.texture.create_view(view_descriptor);
  gpu::SamplerDescriptor sampler_descriptor;
  sampler_descriptor.label = "Detail Texture Sampler";
  sampler_descriptor.address_mode_u = gpu::AddressMode::Repeat;
  sampler_descriptor.address_mode_v = gpu::AddressMode::Repeat;
  sampler_descriptor.address_mode_w = gpu::AddressMode::ClampToEdge;
  sampler_descriptor.mag_filter = gpu::FilterMode::Linear;
  sampler_descriptor.min_filter = gpu::FilterMode::Linear;
  sampler_descriptor.mipmap_filter = gpu::FilterMode::Linear;
  sampler_descriptor.lod_min_clamp = 0.0f;
  sampler_descriptor.lod_max_clamp = 32.0f;
  sampler_descriptor.anisotropy_clamp = 8;
  const gpu::Sampler sampler = device.create_sampler(sampler_descriptor);
  out.bind_group = device.create_bind_group({"Detail Texture Bind Group", layout, {{0, view}, {1, sampler}}});
  return out;
}

void ensure_detail_texture_array(TerrainPipelines& pipelines, gpu::Device& device, gpu::Queue& queue,
                                 const DetailImageSet* images) {
  pipelines.detail_textures.reset();
  pipelines.detail_layer_count = 0;
  if (images == nullptr) return;
  ensure_detail_pipeline(pipelines, device);
  const DetailPipeline* detail = pipelines.family->detail_slot.get();
  if (detail == nullptr) common::broken_invariant("detail pipeline missing after it was made");
  DetailTextureArray array = create_detail_texture_array(device, queue, detail->texture_layout, *images);
  pipelines.detail_textures = std::move(array.bind_group);
  pipelines.detail_layer_count = array.layers;
}

gpu::SubmissionIndex submit_and_wait(gpu::Device& device, gpu::Queue& queue, const gpu::CommandBuffer* commands) {
  const gpu::SubmissionIndex index =
      commands != nullptr ? queue.submit(*commands) : queue.submit(std::span<const gpu::CommandBuffer>{});
  device.poll(true);
  return index;
}

}  // namespace tamarack::render
