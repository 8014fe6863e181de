#include "tamarack/view/model_surfaces.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/math/float_convert.hpp"
#include "tamarack/math/wrapping.hpp"
#include "tamarack/tag/collection.hpp"
#include "tamarack/tag/geometry.hpp"
#include "tamarack/view/camera.hpp"

namespace tamarack::view {
namespace {

constexpr float kMeshUnits = 512.0f;
// Vertices less than this far in front of the camera (mesh units) never place a surface in the
// region.
constexpr float kRegionDepth = -34.0f;

// m × (p, 1), divided by w unless w is (nearly) 0 or 1.
Vec3 apply_point(const Mat4& m, Vec3 p) noexcept {
  const Vec4 r = transform(m, {p.x, p.y, p.z, 1.0f});
  if (std::abs(r.w) <= 1e-6f || std::abs(r.w - 1.0f) <= 1e-6f) return {r.x, r.y, r.z};
  return {r.x / r.w, r.y / r.w, r.z / r.w};
}

Vec3 model_point(const MeshPoint& v, const MeshPoint& origin) noexcept {
  return {static_cast<float>(v[1] - origin[1]) / kMeshUnits, static_cast<float>(v[2] - origin[2]) / kMeshUnits,
          static_cast<float>(v[0] - origin[0]) / kMeshUnits};
}

// The eye of a view matrix; the origin when the matrix cannot be inverted.
Vec3 camera_of_view(const Mat4& view) noexcept {
  const auto inverse = invert_matrix(view);
  return inverse ? apply_point(*inverse, {}) : Vec3{};
}

// A render-space point in the mesh units of a placed mesh; absent when the model matrix cannot
// be inverted.
std::optional<Vec3> point_in_mesh_units(const Mat4& model, const MeshPoint& origin, Vec3 point) noexcept {
  const auto inverse = invert_matrix(model);
  if (!inverse) return std::nullopt;
  const Vec3 m = apply_point(*inverse, point);
  return Vec3{static_cast<float>(origin[0]) + m.z * kMeshUnits, static_cast<float>(origin[1]) + m.x * kMeshUnits,
              static_cast<float>(origin[2]) + m.y * kMeshUnits};
}

bool faces(const MeshSurface& s, Vec3 camera) noexcept {
  if ((s.flags & surface_flag::two_sided) != 0) return true;
  return static_cast<float>(s.normal[0]) * camera.x + static_cast<float>(s.normal[1]) * camera.y +
             static_cast<float>(s.normal[2]) * camera.z + static_cast<float>(s.plane_distance) >
         0.0f;
}

// A vertex of a placed mesh: render position (zero without a region filter) and view depth in
// mesh units (negative in front of the camera).
struct PlacedVertex {
  Vec3 position;
  float depth = 0.0f;
};

// The mesh's vertices placed by the instance, plus the fallback read for indices past them.
struct PlacedMesh {
  std::vector<PlacedVertex> vertices;
  PlacedVertex fallback;

  const PlacedVertex& at(std::size_t i) const noexcept { return i < vertices.size() ? vertices[i] : fallback; }
};

void place_mesh(const ModelMesh& mesh, const Mat4& model, const Mat4& model_view, bool with_positions,
                PlacedMesh& out) {
  const auto place = [&](Vec3 p) {
    PlacedVertex v;
    if (with_positions) v.position = apply_point(model, p);
    v.depth = apply_point(model_view, p).z * kMeshUnits;
    return v;
  };
  out.vertices.clear();
  out.vertices.reserve(mesh.vertices.size());
  for (const MeshPoint& v : mesh.vertices) out.vertices.push_back(place(model_point(v, mesh.origin)));
  out.fallback = place({});
}

// Whether any corner more than 34 units in front of the camera lies in a visible cell.
template <typename Vertex>
bool surface_reaches_region(const RegionFilter* filter, const MeshSurface& s, Vertex&& vertex) {
  if (filter == nullptr || filter->region == nullptr) return true;
  for (const std::uint16_t corner : s.corners) {
    const auto [position, depth] = vertex(corner);
    if (!(depth < kRegionDepth)) continue;
    const std::int32_t x = math::saturate_i32(std::floor((filter->half_width - position.x) * kMeshUnits));
    const std::int32_t y = math::saturate_i32(std::floor((position.z + filter->half_height) * kMeshUnits));
    if (region_contains_cell(*filter->region, math::asr_i32(x, 9), math::asr_i32(y, 9))) return true;
  }
  return false;
}

// Per surface its depth key when it is drawn (enabled, facing, reaching the region, in front),
// then the draw-after raise.
template <typename Vertex>
void classify_surfaces(const ModelMesh& mesh, Vec3 camera, const RegionFilter* filter, bool reflected,
                       Vertex&& vertex, std::vector<std::optional<float>>& keys) {
  keys.assign(mesh.surfaces.size(), std::nullopt);
  for (std::size_t i = 0; i < mesh.surfaces.size(); ++i) {
    const MeshSurface& s = mesh.surfaces[i];
    if (s.enabled != 1) continue;
    if (reflected && (s.flags & surface_flag::category2) != 0) continue;
    if (!faces(s, camera)) continue;
    if (!surface_reaches_region(filter, s, vertex)) continue;
    const float key = surface_depth_key(
        s.flags, {vertex(s.corners[0]).depth, vertex(s.corners[1]).depth, vertex(s.corners[2]).depth});
    if (key < 0.0f) keys[i] = key;
  }
  order_after_dependencies(mesh.surfaces, keys);
}

// Stable sort of (key, index) pairs by key: insertion sort for short lists, else an LSD radix
// sort over the key bytes that differ. Both give the one order that ties broken by index define.
struct KeyedIndex {
  std::uint64_t key = 0;
  std::uint32_t index = 0;
};

void sort_keyed(std::vector<KeyedIndex>& items, std::vector<KeyedIndex>& buffer) {
  if (items.size() <= 20) {
    for (std::size_t i = 1; i < items.size(); ++i) {
      const KeyedIndex item = items[i];
      std::size_t j = i;
      while (j > 0 && items[j - 1].key > item.key) {
        items[j] = items[j - 1];
        --j;
      }
      items[j] = item;
    }
    return;
  }
  std::uint64_t differing = 0;
  for (const KeyedIndex& k : items) differing |= k.key ^ items[0].key;
  buffer.resize(items.size());
  for (unsigned shift = 0; shift < 64; shift += 8) {
    if (((differing >> shift) & 0xFF) == 0) continue;
    std::array<std::uint32_t, 256> counts{};
    for (const KeyedIndex& k : items) ++counts[(k.key >> shift) & 0xFF];
    std::uint32_t sum = 0;
    for (std::uint32_t& c : counts) {
      const std::uint32_t here = c;
      c = sum;
      sum += here;
    }
    for (const KeyedIndex& k : items) buffer[counts[(k.key >> shift) & 0xFF]++] = k;
    items.swap(buffer);
  }
}

// Ascending for larger values first, in the total order of floats.
std::uint64_t descending_key(float value) noexcept { return ~math::float_order_key_unsigned(value); }

// The descending order of a depth key as 32 bits: non-negative values with their low 31 bits
// flipped, negative ones unchanged, so that ascending unsigned keys are descending depths.
std::uint32_t descending_key_bits(float value) noexcept { return ~math::float_order_key_unsigned(value); }

float depth_key_from_bits(std::uint32_t key) noexcept {
  return std::bit_cast<float>((key & 0x80000000u) != 0 ? key : key ^ 0x7FFFFFFFu);
}

// Stable sort of 64-bit words by their high half (the low half is the input position, already
// ascending): insertion sort up to 20, else LSD radix passes of 11 bits over the bits that differ.
void sort_high_halves(std::vector<std::uint64_t>& items, std::vector<std::uint64_t>& buffer) {
  if (items.size() <= 20) {
    for (std::size_t i = 1; i < items.size(); ++i) {
      const std::uint64_t item = items[i];
      std::size_t j = i;
      while (j > 0 && (items[j - 1] >> 32) > (item >> 32)) {
        items[j] = items[j - 1];
        --j;
      }
      items[j] = item;
    }
    return;
  }
  std::uint64_t differing = 0;
  for (const std::uint64_t k : items) differing |= (k ^ items[0]) >> 32;
  buffer.resize(items.size());
  constexpr unsigned kBits = 11;
  constexpr std::uint32_t kMask = (1u << kBits) - 1;
  for (unsigned shift = 32; shift < 64; shift += kBits) {
    if (((differing >> (shift - 32)) & kMask) == 0) continue;
    std::array<std::uint32_t, 1u << kBits> counts{};
    for (const std::uint64_t k : items) ++counts[(k >> shift) & kMask];
    std::uint32_t sum = 0;
    for (std::uint32_t& c : counts) {
      const std::uint32_t here = c;
      c = sum;
      sum += here;
    }
    for (const std::uint64_t k : items) buffer[counts[(k >> shift) & kMask]++] = k;
    items.swap(buffer);
  }
}

// The screen rectangle of a triangle in normalized device coordinates; invalid when a vertex is
// not clearly in front of the eye or projects to no finite point.
TriangleScreenBox screen_box(const Mat4& clip, const std::array<Vec3, 3>& positions) noexcept {
  TriangleScreenBox box{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1};
  for (const Vec3& p : positions) {
    const float w = row_dot(clip, 3, p);
    const float x = row_dot(clip, 0, p) / w;
    const float y = row_dot(clip, 1, p) / w;
    if (!(w > 1e-4f) || !std::isfinite(x) || !std::isfinite(y)) return {};
    box.min_x = std::min(box.min_x, x);
    box.min_y = std::min(box.min_y, y);
    box.max_x = std::max(box.max_x, x);
    box.max_y = std::max(box.max_y, y);
  }
  return box;
}

// Lists reused from call to call on one thread, so that ordering a map's triangles again does not
// fault in fresh memory every time.
struct TranslucentScratch {
  std::vector<std::uint64_t> keys;
  std::vector<std::uint64_t> buffer;
  std::vector<const TranslucentTriangle*> triangles;
  std::vector<std::uint32_t> instances;
  std::vector<std::uint32_t> materials;
};

TranslucentScratch& translucent_scratch() {
  thread_local TranslucentScratch scratch;
  return scratch;
}

void extend_or_start_run(SurfaceOrder& order, std::uint64_t instance, std::uint32_t material, std::uint32_t start) {
  const auto end = static_cast<std::uint32_t>(order.indices.size());
  if (!order.runs.empty() && order.runs.back().instance == instance && order.runs.back().material == material) {
    order.runs.back().end = end;
  } else {
    order.runs.push_back({instance, material, start, end});
  }
}

void append_triangle(SurfaceOrder& order, std::uint64_t instance, std::uint32_t material,
                     const std::array<std::uint32_t, 3>& indices, float depth_key) {
  const auto start = static_cast<std::uint32_t>(order.indices.size());
  order.indices.insert(order.indices.end(), indices.begin(), indices.end());
  order.depth_keys.push_back(depth_key);
  extend_or_start_run(order, instance, material, start);
}

}  // namespace

// ---- mesh surfaces ----

MeshSurface build_mesh_surface(const tag::Geometry& model, std::size_t surface, std::optional<GpuPlacement> placement) {
  MeshSurface out;
  if (surface < model.polygons.size()) {
    const tag::GeometryPolygon& p = model.polygons[surface];
    out.draw_after = tag::geometry_polygon_indices(model, surface);
    out.plane_distance = p.plane_offset;
    out.flags = p.flags;
    out.normal = p.normal;
    out.transparency = p.value_24;
    for (std::size_t k = 0; k < 3; ++k) out.corners[k] = p.corner_vertex(k);
    const auto material = static_cast<std::int16_t>(p.value_26);
    out.enabled = material >= 0 && static_cast<std::size_t>(material) < model.surfaces.size() &&
                          model.surfaces[static_cast<std::size_t>(material)].sequence_index != -1
                      ? 1
                      : 0;
  }
  if (placement) {
    out.first_vertex = placement->first_vertex;
    out.material = placement->material;
  }
  return out;
}

ModelMesh build_model_mesh(const tag::Geometry& model, std::span<const GpuPlacement> placements, std::uint32_t value) {
  ModelMesh mesh;
  mesh.vertices = model.vertices;
  mesh.origin = model.pivot;
  mesh.value = value;
  mesh.surfaces.reserve(model.polygons.size());
  for (std::size_t i = 0; i < model.polygons.size(); ++i) {
    mesh.surfaces.push_back(
        build_mesh_surface(model, i, i < placements.size() ? std::optional(placements[i]) : std::nullopt));
  }
  return mesh;
}

void mark_textured_surfaces(ModelMesh& mesh, const tag::Geometry& model, const tag::CollectionTag& collection,
                            const std::array<std::uint8_t, 58>* view_table) {
  const std::size_t bitmaps = std::min(collection.bitmap_count, collection.bitmaps.size());
  const auto drawable = [&](std::int16_t t) {
    if (t < 0 || static_cast<std::size_t>(t) >= model.surfaces.size()) return false;
    const std::int16_t s = model.surfaces[static_cast<std::size_t>(t)].sequence_index;
    if (s < 0 || static_cast<std::size_t>(s) >= collection.sequences.size()) return false;
    const tag::CollectionSequence& sequence = collection.sequences[static_cast<std::size_t>(s)];
    if (sequence.views <= 0 || sequence.frames <= 0) return false;
    std::uint64_t slot = 0;
    if (view_table != nullptr) {
      const std::uint8_t v = static_cast<std::size_t>(t) < view_table->size() ? (*view_table)[static_cast<std::size_t>(t)] : 0;
      if (v == 255) return false;
      slot = static_cast<std::uint64_t>(v % sequence.views) * static_cast<std::uint64_t>(sequence.frames);
    }
    return slot < sequence.slot_bitmaps.size() && sequence.slot_bitmaps[slot] < bitmaps;
  };
  const std::size_t n = std::min(mesh.surfaces.size(), model.polygons.size());
  for (std::size_t i = 0; i < n; ++i) {
    mesh.surfaces[i].enabled = drawable(static_cast<std::int16_t>(model.polygons[i].value_26)) ? 1 : 0;
  }
}

// ---- orders ----

SurfaceOrder build_category2_order(std::span<const SurfaceInstance> instances, const Mat4& view,
                                   const RegionFilter* filter) {
  struct Record {
    std::uint64_t instance;
    std::uint32_t order;
    float key;
    std::uint32_t surface;
  };
  std::vector<Record> records;
  PlacedMesh placed;
  std::vector<std::optional<float>> keys;
  const Vec3 camera = camera_of_view(view);
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const SurfaceInstance& instance = instances[i];
    if (!instance.mesh || !mesh_has_category2_surface(*instance.mesh)) continue;
    const ModelMesh& mesh = *instance.mesh;
    const auto camera_mesh = point_in_mesh_units(instance.model, mesh.origin, camera);
    if (!camera_mesh) continue;
    place_mesh(mesh, instance.model, mat4_mul(view, instance.model), filter != nullptr, placed);
    classify_surfaces(mesh, *camera_mesh, filter, false, [&](std::size_t k) { return placed.at(k); }, keys);
    for (std::size_t s = 0; s < mesh.surfaces.size(); ++s) {
      if ((mesh.surfaces[s].flags & surface_flag::category2) == 0 || !keys[s]) continue;
      const std::uint32_t material = mesh.surfaces[s].material;
      const std::uint32_t order = material < instance.material_order.size() ? instance.material_order[material] : 0;
      records.push_back({i, order, *keys[s], static_cast<std::uint32_t>(s)});
    }
  }

  std::vector<KeyedIndex> sorted(records.size());
  for (std::size_t r = 0; r < records.size(); ++r) {
    sorted[r] = {(std::uint64_t{records[r].order} << 32) | math::float_order_key_unsigned(records[r].key),
                 static_cast<std::uint32_t>(r)};
  }
  std::vector<KeyedIndex> buffer;
  sort_keyed(sorted, buffer);

  SurfaceOrder order;
  order.indices.reserve(3 * records.size());
  order.depth_keys.reserve(records.size());
  for (const KeyedIndex& k : sorted) {
    const Record& r = records[k.index];
    const MeshSurface& s = instances[r.instance].mesh->surfaces[r.surface];
    append_triangle(order, r.instance, s.material, {s.first_vertex, s.first_vertex + 1, s.first_vertex + 2},
                    r.key * (-1.0f / 512.0f));
  }
  return order;
}

SurfaceOrder order_translucent_triangles(std::span<const TranslucentInstance> instances, const Mat4& view,
                                         const Mat4* view_projection) {
  SurfaceOrder order;
  order_translucent_triangles(instances, view, view_projection, order);
  return order;
}

void order_translucent_triangles(std::span<const TranslucentInstance> instances, const Mat4& view,
                                 const Mat4* view_projection, SurfaceOrder& order) {
  std::size_t total = 0;
  for (const TranslucentInstance& instance : instances) total += instance.triangles.size();
  // The sort key is the descending depth key over the triangle's input position, so that a sort
  // of the high half alone keeps ties in input order, and the depth key is read back from it.
  // The instance, material and triangle of a position sit in lean lists; screen boxes are made
  // after the sort, straight into the result.
  TranslucentScratch& scratch = translucent_scratch();
  scratch.keys.resize(total);
  scratch.triangles.resize(total);
  scratch.instances.resize(total);
  scratch.materials.resize(total);
  std::uint32_t position = 0;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const TranslucentInstance& instance = instances[i];
    if (instance.triangles.empty()) continue;
    const Mat4 model_view = mat4_mul(view, instance.model);
    const float zx = model_view[2], zy = model_view[6], zz = model_view[10], zw = model_view[14];
    for (const TranslucentTriangle& t : instance.triangles) {
      float key = -std::numeric_limits<float>::infinity();
      for (const Vec3& p : t.positions) {
        const float d = -(zx * p.x + zy * p.y + zz * p.z + zw);
        if (d > key) key = d;
      }
      scratch.keys[position] = (std::uint64_t{descending_key_bits(key)} << 32) | position;
      scratch.triangles[position] = &t;
      scratch.instances[position] = static_cast<std::uint32_t>(i);
      scratch.materials[position] = t.material;
      ++position;
    }
  }
  sort_high_halves(scratch.keys, scratch.buffer);

  const auto at = [&](std::size_t n) { return static_cast<std::uint32_t>(scratch.keys[n]); };
  std::size_t run_count = 0;
  for (std::size_t n = 0; n < total; ++n) {
    const std::uint32_t here = at(n);
    if (n == 0 || scratch.instances[here] != scratch.instances[at(n - 1)] ||
        scratch.materials[here] != scratch.materials[at(n - 1)]) {
      ++run_count;
    }
  }
  order.indices.resize(3 * total);
  order.depth_keys.resize(total);
  order.runs.clear();
  order.runs.reserve(run_count);
  order.screen_boxes.clear();
  order.view_projection.reset();
  std::vector<Mat4> clips;
  if (view_projection != nullptr) {
    order.screen_boxes.resize(total);
    order.view_projection = *view_projection;
    clips.reserve(instances.size());
    for (const TranslucentInstance& instance : instances) clips.push_back(mat4_mul(*view_projection, instance.model));
  }
  std::uint32_t* indices = order.indices.data();
  for (std::size_t n = 0; n < total; ++n) {
    const std::uint32_t here = at(n);
    const TranslucentTriangle& t = *scratch.triangles[here];
    const std::uint32_t instance = scratch.instances[here];
    order.depth_keys[n] = depth_key_from_bits(static_cast<std::uint32_t>(scratch.keys[n] >> 32));
    if (view_projection != nullptr) order.screen_boxes[n] = screen_box(clips[instance], t.positions);
    const auto start = static_cast<std::uint32_t>(3 * n);
    indices[start] = t.indices[0];
    indices[start + 1] = t.indices[1];
    indices[start + 2] = t.indices[2];
    if (!order.runs.empty() && order.runs.back().instance == instance && order.runs.back().material == t.material) {
      order.runs.back().end = start + 3;
    } else {
      order.runs.push_back({instance, t.material, start, start + 3});
    }
  }
}

OutsideRegionCount count_surfaces_outside_region(std::span<const SurfaceInstance> instances, const Mat4& view,
                                                 const Mat4& view_projection, const RegionFilter& filter) {
  OutsideRegionCount count;
  PlacedMesh placed;
  const Vec3 camera = camera_of_view(view);
  for (const SurfaceInstance& instance : instances) {
    if (!instance.mesh) continue;
    const ModelMesh& mesh = *instance.mesh;
    const auto camera_mesh = point_in_mesh_units(instance.model, mesh.origin, camera);
    if (!camera_mesh) continue;
    place_mesh(mesh, instance.model, mat4_mul(view, instance.model), true, placed);
    const Mat4 clip = mat4_mul(view_projection, instance.model);
    for (const MeshSurface& s : mesh.surfaces) {
      if (s.enabled != 1 || (s.flags & surface_flag::category2) != 0 || !faces(s, *camera_mesh)) continue;
      if (surface_reaches_region(&filter, s, [&](std::size_t k) { return placed.at(k); })) continue;
      ++count.outside;
      std::array<Vec4, 3> c{};
      for (std::size_t k = 0; k < 3; ++k) {
        const std::uint16_t v = s.corners[k];
        const Vec3 p = v < mesh.vertices.size() ? model_point(mesh.vertices[v], mesh.origin) : Vec3{};
        c[k] = transform(clip, {p.x, p.y, p.z, 1.0f});
      }
      const auto all = [&](auto&& outside) { return outside(c[0]) && outside(c[1]) && outside(c[2]); };
      const bool culled = all([](Vec4 p) { return p.x < -p.w; }) || all([](Vec4 p) { return p.x > p.w; }) ||
                          all([](Vec4 p) { return p.y < -p.w; }) || all([](Vec4 p) { return p.y > p.w; }) ||
                          all([](Vec4 p) { return p.z < 0.0f; });
      if (!culled) ++count.reachable;
    }
  }
  return count;
}

std::uint32_t pack_model_draw_key(std::uint8_t low, std::optional<std::uint32_t> index, std::uint16_t high) noexcept {
  const std::uint32_t slot = index ? (*index & 0x3FFFu) : 0x3FFFu;
  return std::uint32_t{low} | (slot << 8) | ((std::uint32_t{high} & 0x7Fu) << 22);
}

Mat4 mat4_mul(const Mat4& a, const Mat4& b) noexcept { return multiply(a, b); }

// ---- reflections in water ----

ReflectedPoint reflect_point_in_water(float x, float y, float height, const ReflectionContext& context) {
  const std::int32_t xi = math::saturate_i32(std::floor(x));
  const std::int32_t yi = math::saturate_i32(std::floor(y));
  const std::int32_t g = context.height_provider != nullptr ? context.height_provider->water_height(xi, yi) : 0;
  const float gf = static_cast<float>(g);
  ReflectedPoint out{x, y, gf - (height - gf), gf / kMeshUnits};
  if (height - gf > 0.0f) {
    const std::int32_t m = math::wrap_add_i32(
        math::wrap_add_i32(math::wrap_mul_i32(math::asr_i32(xi, 9), 377), math::wrap_mul_i32(math::asr_i32(yi, 9), 211)),
        context.phase);
    const auto term = [&](std::size_t k) -> std::int32_t {
      const std::int32_t amplitude = context.wobble_amplitude[k];
      if (amplitude == 0 || context.sine_table.size() < 1024) return 0;
      const std::uint32_t phase = (static_cast<std::uint32_t>(m) * context.wobble_frequency[k] + 32u) >> 6;
      return math::asr_i32(amplitude * std::int32_t{context.sine_table[phase & 1023u]}, 14);
    };
    out.x += static_cast<float>(term(0));
    out.y += static_cast<float>(term(1));
    out.height += static_cast<float>(term(2));
  }
  return out;
}

std::vector<ReflectedTriangle> build_model_reflections(std::span<const ReflectionInstance> instances, const Mat4& view,
                                                       Vec3 camera, const ReflectionContext& context,
                                                       const RegionFilter* filter) {
  struct ReflectionVertex {
    Vec3 position;
    float water_height = 0.0f;
    float depth = 0.0f;
  };
  std::vector<ReflectedTriangle> out;
  std::vector<ReflectionVertex> vertices;
  std::vector<std::optional<float>> keys;

  // The camera mirrored about the water under it.
  const float cx = (context.half_width - camera.x) * kMeshUnits;
  const float cy = (camera.z + context.half_height) * kMeshUnits;
  const std::int32_t under =
      context.height_provider != nullptr
          ? context.height_provider->water_height(math::saturate_i32(std::floor(cx)), math::saturate_i32(std::floor(cy)))
          : 0;
  const Vec3 mirrored{camera.x, 2.0f * static_cast<float>(under) / kMeshUnits - camera.y, camera.z};

  for (std::size_t i = 0; i < instances.size(); ++i) {
    const ReflectionInstance& instance = instances[i];
    if (!instance.mesh) continue;
    const ModelMesh& mesh = *instance.mesh;
    const auto camera_mesh = point_in_mesh_units(instance.model, mesh.origin, mirrored);
    if (!camera_mesh) continue;

    vertices.clear();
    vertices.reserve(mesh.vertices.size());
    for (const MeshPoint& v : mesh.vertices) {
      const Vec3 world = apply_point(instance.model, model_point(v, mesh.origin));
      const ReflectedPoint r = reflect_point_in_water((context.half_width - world.x) * kMeshUnits,
                                                      (world.z + context.half_height) * kMeshUnits,
                                                      world.y * kMeshUnits, context);
      ReflectionVertex rv;
      rv.position = {context.half_width - r.x / kMeshUnits, r.height / kMeshUnits, r.y / kMeshUnits - context.half_height};
      rv.water_height = r.water_height;
      rv.depth = apply_point(view, rv.position).z * kMeshUnits;
      vertices.push_back(rv);
    }
    const auto vertex = [&](std::size_t k) {
      return k < vertices.size() ? PlacedVertex{vertices[k].position, vertices[k].depth} : PlacedVertex{};
    };
    classify_surfaces(mesh, *camera_mesh, filter, true, vertex, keys);

    const std::uint32_t fade_factor =
        ((65535u - instance.fade) * (65535u - std::uint32_t{context.media_transparency})) >> 16;
    for (std::size_t s = 0; s < mesh.surfaces.size(); ++s) {
      if (!keys[s]) continue;
      const MeshSurface& surface = mesh.surfaces[s];
      const float alpha =
          static_cast<float>(std::min(fade_factor, 65535u - surface.transparency) >> 8) / 255.0f;
      ReflectedTriangle t;
      t.instance = i;
      t.material = surface.material;
      for (std::size_t k = 0; k < 3; ++k) {
        const std::uint16_t v = surface.corners[k];
        const ReflectionVertex rv = v < vertices.size() ? vertices[v] : ReflectionVertex{};
        const std::size_t g = std::size_t{surface.first_vertex} + k;
        t.corners[k] = {rv.position, {0.0f, rv.water_height, 0.0f},
                        g < instance.gpu_vertices.size() ? instance.gpu_vertices[g].uv : Vec2{}, alpha};
      }
      t.distance = *keys[s] * (-1.0f / 512.0f);
      t.surface = static_cast<std::uint32_t>(s);
      out.push_back(t);
    }
  }

  std::vector<KeyedIndex> sorted(out.size());
  for (std::size_t k = 0; k < out.size(); ++k) sorted[k] = {descending_key(out[k].distance), static_cast<std::uint32_t>(k)};
  std::vector<KeyedIndex> buffer;
  sort_keyed(sorted, buffer);
  std::vector<ReflectedTriangle> ordered;
  ordered.reserve(out.size());
  for (const KeyedIndex& k : sorted) ordered.push_back(out[k.index]);
  return ordered;
}

// ---- cell and surface queries ----

bool region_contains_cell(const RowSpans& region, std::int32_t column, std::int32_t row) noexcept {
  if (!(region.first_row <= row && row < region.last_row)) return false;
  const auto rows = static_cast<std::uint64_t>(std::int64_t{region.last_row} - region.first_row);
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(rows, region.spans.size()));
  for (std::size_t i = 0; i < n; ++i) {
    if (region.spans[i].first <= column && column < region.spans[i].second) return true;
  }
  return false;
}

float surface_depth_key(std::uint16_t flags, std::array<float, 3> depths) noexcept {
  float key;
  if ((flags & surface_flag::nearest) != 0) {
    key = std::isnan(depths[0]) ? -std::numeric_limits<float>::infinity() : depths[0];
    for (std::size_t k = 1; k < 3; ++k) {
      if (depths[k] > key) key = depths[k];
    }
  } else {
    key = std::isnan(depths[0]) ? std::numeric_limits<float>::infinity() : depths[0];
    for (std::size_t k = 1; k < 3; ++k) {
      if (depths[k] < key) key = depths[k];
    }
  }
  if ((flags & surface_flag::lowered) != 0) key -= 512.0f;
  if ((flags & surface_flag::nearest) != 0 && (flags & surface_flag::lowered_more) != 0) key -= 384.0f;
  return key;
}

void order_after_dependencies(std::span<const MeshSurface> surfaces, std::span<std::optional<float>> values) {
  if (surfaces.size() > values.size()) common::broken_invariant("order_after_dependencies: more surfaces than values");
  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    if (!values[i]) continue;
    for (const std::uint16_t j : surfaces[i].draw_after) {
      if (j >= surfaces.size() || !values[j]) continue;
      if (*values[i] <= *values[j]) values[i] = *values[j] + 1.0f;
    }
  }
}

CellRect box_cell_rect(Vec3 corner_a, Vec3 corner_b) noexcept {
  const auto lo_hi = [](float a, float b) {
    if (std::isnan(b)) b = a;
    return std::pair{math::saturate_i32(b < a ? b : a), math::saturate_i32(b > a ? b : a)};
  };
  const auto [x0, x1] = lo_hi(corner_a.x, corner_b.x);
  const auto [y0, y1] = lo_hi(corner_a.y, corner_b.y);
  return {math::asr_i32(x0, 9), math::asr_i32(y0, 9), math::asr_i32(math::wrap_sub_i32(x1, 1), 9),
          math::asr_i32(math::wrap_sub_i32(y1, 1), 9)};
}

bool mesh_has_category2_surface(const ModelMesh& mesh) noexcept {
  return std::any_of(mesh.surfaces.begin(), mesh.surfaces.end(),
                     [](const MeshSurface& s) { return (s.flags & surface_flag::category2) != 0; });
}

bool rect_touches_flagged_cell(const CellRect& rect, const std::function<std::uint16_t(std::int32_t, std::int32_t)>& cell_flags,
                               const ModelMesh& mesh) {
  for (std::int64_t row = rect.y0; row <= rect.y1; ++row) {
    for (std::int64_t column = rect.x0; column <= rect.x1; ++column) {
      if ((cell_flags(static_cast<std::int32_t>(column), static_cast<std::int32_t>(row)) & 0x2000) != 0) return true;
    }
  }
  return mesh_has_category2_surface(mesh);
}

CompactMesh compact_model_mesh(const ModelMesh& mesh) {
  CompactMesh out;
  out.vertices = mesh.vertices;
  out.origin = mesh.origin;
  out.value = mesh.value;
  out.surfaces.reserve(mesh.surfaces.size());
  for (const MeshSurface& s : mesh.surfaces) out.surfaces.push_back({s.plane_distance, s.flags, s.normal, s.corners});
  return out;
}

std::optional<MediaFields> read_media_fields(std::span<const std::uint8_t> media_tag) {
  if (media_tag.size() <= 97) return std::nullopt;
  MediaFields out;
  for (std::size_t k = 0; k < 4; ++k) out.words[k] = common::be_or_zero<std::int16_t>(media_tag, 90 + 2 * k);
  out.word_88 = common::be_or_zero<std::int16_t>(media_tag, 88);
  return out;
}

}  // namespace tamarack::view
