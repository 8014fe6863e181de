#pragma once
// The world view's side of the textured 3D models: one surface record per model triangle, the
// back-to-front orders of the blended triangles that the renderer draws (the category-2 surfaces
// of placed models, and the translucent triangles), the mirrored triangles of the models'
// reflections in water, and the small queries the picking and media set-up share.
//
// Mesh units: model vertices, planes and origins are i16 in 1/512 of a world unit. A mesh vertex
// (a, b, c) is the model-space point ((b − origin.b)/512, (c − origin.c)/512, (a − origin.a)/512):
// the third coordinate is up. Render space has y up; a map point (X, Y) in 1/512 units is the
// render point (half_width − X/512, ·, Y/512 − half_height).
//
// Orders are computed once when a map's models are set up; nothing here fails: out-of-range
// indices read fallbacks and an instance whose model matrix cannot be inverted contributes
// nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tamarack/view/vec.hpp"
#include "tamarack/view/view_region.hpp"

namespace tamarack::tag {
struct Geometry;
struct CollectionTag;
}  // namespace tamarack::tag

namespace tamarack::view {

using MeshPoint = std::array<std::int16_t, 3>;

// The bits of MeshSurface::flags.
namespace surface_flag {
inline constexpr std::uint16_t two_sided = 0x0002;
inline constexpr std::uint16_t lowered = 0x0004;      // depth key lowered by 512
inline constexpr std::uint16_t category2 = 0x0008;    // the category-2 order; never reflected
inline constexpr std::uint16_t nearest = 0x0010;      // keyed by the nearest vertex
inline constexpr std::uint16_t lowered_more = 0x0080;  // with `nearest`: lowered by a further 384
}  // namespace surface_flag

// One triangle of a model mesh.
struct MeshSurface {
  std::vector<std::uint16_t> draw_after;  // surfaces of the same mesh this one is drawn after
  std::int32_t plane_distance = 0;        // the camera is in front when normal · camera + this > 0
  std::uint32_t first_vertex = 0;         // the triangle's first vertex in the model's GPU vertices
  std::uint32_t material = 0;             // the renderer's submesh of the triangle
  std::uint16_t flags = 0;
  MeshPoint normal{};
  std::uint16_t transparency = 0;  // 0 opaque, 65535 fully transparent
  std::array<std::uint16_t, 3> corners{};
  std::uint8_t enabled = 0;  // only surfaces with 1 are drawn

  friend bool operator==(const MeshSurface&, const MeshSurface&) = default;
};

struct ModelMesh {
  std::vector<MeshPoint> vertices;
  std::vector<MeshSurface> surfaces;
  MeshPoint origin{};
  std::uint32_t value = 0;  // carried for the caller

  friend bool operator==(const ModelMesh&, const ModelMesh&) = default;
};

// One vertex of a model on the GPU, 36 bytes: also the corner of a reflected triangle, whose
// normal.y carries the height of the water surface it mirrors in.
struct ModelVertex {
  Vec3 position;
  Vec3 normal;
  Vec2 uv;
  float alpha = 1.0f;

  friend bool operator==(const ModelVertex&, const ModelVertex&) = default;
};
static_assert(sizeof(ModelVertex) == 36);
static_assert(offsetof(ModelVertex, position) == 0);
static_assert(offsetof(ModelVertex, normal) == 12);
static_assert(offsetof(ModelVertex, uv) == 24);
static_assert(offsetof(ModelVertex, alpha) == 32);

// ---- mesh surfaces ----

// Where a triangle's vertices went on the GPU.
struct GpuPlacement {
  std::uint32_t first_vertex = 0;
  std::uint32_t material = 0;

  friend bool operator==(const GpuPlacement&, const GpuPlacement&) = default;
};

// The surface of polygon `surface` of the model; first vertex and material 0 without a placement.
MeshSurface build_mesh_surface(const tag::Geometry& model, std::size_t surface, std::optional<GpuPlacement> placement);
// Every polygon's surface (placement i for polygon i while there are placements), the vertices,
// the origin and the caller's value.
ModelMesh build_model_mesh(const tag::Geometry& model, std::span<const GpuPlacement> placements, std::uint32_t value);
// Enables exactly the surfaces whose material the collection can draw: its sequence's first
// frame, or with a view table (one byte per material 0..57, 255 hiding it) the chosen view's.
void mark_textured_surfaces(ModelMesh& mesh, const tag::Geometry& model, const tag::CollectionTag& collection,
                            const std::array<std::uint8_t, 58>* view_table);

// ---- orders ----

// A placed textured model as the category-2 order reads it.
struct SurfaceInstance {
  std::shared_ptr<const ModelMesh> mesh;
  std::span<const std::uint32_t> material_order;  // indexed by material; past its end reads 0
  Mat4 model = identity_matrix();
};

// The frame's visible cells; without one every vertex passes the region test.
struct RegionFilter {
  const RowSpans* region = nullptr;
  float half_width = 0.0f;
  float half_height = 0.0f;
};

struct SurfaceRun {
  std::uint64_t instance = 0;
  std::uint32_t material = 0;
  std::uint32_t start = 0;  // positions in `indices`
  std::uint32_t end = 0;

  friend bool operator==(const SurfaceRun&, const SurfaceRun&) = default;
};

// A triangle's rectangle in normalized device coordinates.
struct TriangleScreenBox {
  float min_x = 0.0f;
  float min_y = 0.0f;
  float max_x = 0.0f;
  float max_y = 0.0f;
  std::uint32_t valid = 0;

  friend bool operator==(const TriangleScreenBox&, const TriangleScreenBox&) = default;
};

struct SurfaceOrder {
  std::vector<std::uint32_t> indices;  // GPU vertex indices, three per ordered triangle
  std::vector<SurfaceRun> runs;
  std::vector<float> depth_keys;  // per triangle, world units in front of the camera
  std::vector<TriangleScreenBox> screen_boxes;  // per triangle when a view-projection was given
  std::optional<Mat4> view_projection;
};

// A model triangle of the blended passes: its material (the renderer's submesh), GPU vertex
// indices and model-space positions.
struct TranslucentTriangle {
  std::uint32_t material = 0;
  std::array<std::uint32_t, 3> indices{};
  std::array<Vec3, 3> positions{};

  friend bool operator==(const TranslucentTriangle&, const TranslucentTriangle&) = default;
};

struct TranslucentInstance {
  std::span<const TranslucentTriangle> triangles;
  std::array<std::uint8_t, 16> value{};  // the caller's, copied aside
  Mat4 model = identity_matrix();
};

// The category-2 surfaces of the instances that face the camera, lie in front of it and reach the
// region, by material order value and then back to front.
SurfaceOrder build_category2_order(std::span<const SurfaceInstance> instances, const Mat4& view,
                                   const RegionFilter* filter);
// Every triangle, farthest first by its farthest vertex; ties keep the input order.
SurfaceOrder order_translucent_triangles(std::span<const TranslucentInstance> instances, const Mat4& view,
                                         const Mat4* view_projection);
// The same into an order whose lists are reused, for callers that order again and again.
void order_translucent_triangles(std::span<const TranslucentInstance> instances, const Mat4& view,
                                 const Mat4* view_projection, SurfaceOrder& order);

struct OutsideRegionCount {
  std::uint64_t outside = 0;
  std::uint64_t reachable = 0;  // of those outside, the ones still inside the clip volume

  friend bool operator==(const OutsideRegionCount&, const OutsideRegionCount&) = default;
};

// The drawn models' ordinary surfaces that no vertex in front of the camera places in the region.
OutsideRegionCount count_surfaces_outside_region(std::span<const SurfaceInstance> instances, const Mat4& view,
                                                 const Mat4& view_projection, const RegionFilter& filter);

// low in bits 0-7, the low 14 bits of index (all ones when absent) in 8-21, the low 7 bits of high
// in 22-28.
std::uint32_t pack_model_draw_key(std::uint8_t low, std::optional<std::uint32_t> index, std::uint16_t high) noexcept;

// a × b.
Mat4 mat4_mul(const Mat4& a, const Mat4& b) noexcept;

// ---- reflections in water ----

// The height of the media surface (1/512 units) under a map point (1/512 units).
class WaterHeightSource {
 public:
  virtual ~WaterHeightSource() = default;
  virtual std::int32_t water_height(std::int32_t x, std::int32_t y) const = 0;
};

struct ReflectionContext {
  const WaterHeightSource* height_provider = nullptr;
  std::span<const std::int16_t> sine_table;  // 1024 entries, sin × 16384
  float half_width = 0.0f;
  float half_height = 0.0f;
  std::array<std::int16_t, 3> wobble_amplitude{};  // x, y, height
  std::array<std::uint16_t, 3> wobble_frequency{};
  std::int32_t phase = 0;
  std::uint16_t media_transparency = 0;  // 0 opaque
};

struct ReflectionInstance {
  std::shared_ptr<const ModelMesh> mesh;
  Mat4 model = identity_matrix();
  std::span<const ModelVertex> gpu_vertices;
  std::uint16_t fade = 0;  // 0 opaque
};

// A mirrored triangle as the reflection pass uploads it.
struct ReflectedTriangle {
  std::uint64_t instance = 0;
  std::uint32_t material = 0;
  std::array<ModelVertex, 3> corners{};  // normal (0, water height in world units, 0)
  float distance = 0.0f;                 // in front of the camera, world units
  std::uint32_t surface = 0;

  friend bool operator==(const ReflectedTriangle&, const ReflectedTriangle&) = default;
};
static_assert(sizeof(ReflectedTriangle) == 128);
static_assert(offsetof(ReflectedTriangle, instance) == 0);
static_assert(offsetof(ReflectedTriangle, material) == 8);
static_assert(offsetof(ReflectedTriangle, corners) == 12);
static_assert(offsetof(ReflectedTriangle, corners) + sizeof(ModelVertex) == 48);
static_assert(offsetof(ReflectedTriangle, corners) + 2 * sizeof(ModelVertex) == 84);
static_assert(offsetof(ReflectedTriangle, distance) == 120);
static_assert(offsetof(ReflectedTriangle, surface) == 124);

struct ReflectedPoint {
  float x = 0.0f;  // 1/512 units
  float y = 0.0f;
  float height = 0.0f;        // mirrored, 1/512 units
  float water_height = 0.0f;  // world units, before any wobble

  friend bool operator==(const ReflectedPoint&, const ReflectedPoint&) = default;
};

// A map point mirrored about the water under it, shaken by the wobble when it is above the water.
ReflectedPoint reflect_point_in_water(float x, float y, float height, const ReflectionContext& context);

// Every non-category-2 surface that faces the mirrored camera, mirrored, farthest first.
std::vector<ReflectedTriangle> build_model_reflections(std::span<const ReflectionInstance> instances, const Mat4& view,
                                                       Vec3 camera, const ReflectionContext& context,
                                                       const RegionFilter* filter);

// ---- cell and surface queries ----

// first_row ≤ row < last_row, and the column lies in any one of the region's row spans.
bool region_contains_cell(const RowSpans& region, std::int32_t column, std::int32_t row) noexcept;
// The farthest (or with `nearest` the nearest) of three view depths, lowered by the flags.
float surface_depth_key(std::uint16_t flags, std::array<float, 3> depths) noexcept;
// One pass in surface order raising each present value above the draw-after values it follows.
void order_after_dependencies(std::span<const MeshSurface> surfaces, std::span<std::optional<float>> values);

struct CellRect {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;

  friend bool operator==(const CellRect&, const CellRect&) = default;
};

// The cells (inclusive) a box in world units covers; an edge on a cell boundary stays out of the
// next cell.
CellRect box_cell_rect(Vec3 corner_a, Vec3 corner_b) noexcept;
bool mesh_has_category2_surface(const ModelMesh& mesh) noexcept;
// A cell of the rectangle with flag 0x2000, else whether the mesh has a category-2 surface.
bool rect_touches_flagged_cell(const CellRect& rect, const std::function<std::uint16_t(std::int32_t, std::int32_t)>& cell_flags,
                               const ModelMesh& mesh);

struct CompactSurface {
  std::int32_t plane_distance = 0;
  std::uint16_t flags = 0;
  MeshPoint normal{};
  std::array<std::uint16_t, 3> corners{};

  friend bool operator==(const CompactSurface&, const CompactSurface&) = default;
};

struct CompactMesh {
  std::vector<MeshPoint> vertices;
  std::vector<CompactSurface> surfaces;
  MeshPoint origin{};
  std::uint32_t value = 0;

  friend bool operator==(const CompactMesh&, const CompactMesh&) = default;
};

CompactMesh compact_model_mesh(const ModelMesh& mesh);

// The media tag's words at 90, 92, 94 and 96, the constant 1 and the word at 88.
struct MediaFields {
  std::array<std::int16_t, 4> words{};
  std::int32_t constant = 1;
  std::int16_t word_88 = 0;

  friend bool operator==(const MediaFields&, const MediaFields&) = default;
};

// Absent for a tag of 97 bytes or fewer.
std::optional<MediaFields> read_media_fields(std::span<const std::uint8_t> media_tag);

}  // namespace tamarack::view
