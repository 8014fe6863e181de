// End to end: a landscape bitmap with a painted lake repainted by the water bed build, turned
// into a landscape picture, uploaded and drawn unlit on a flat terrain at one texel a pixel, then
// read back and compared with the frame of the input bitmap.

#include "tamarack/render/gpu_buf.hpp"
#include "tamarack/render/mesh.hpp"
#include "tamarack/render/pipeline.hpp"

#include "gpu_fixture.hpp"
#include "scene_reference.hpp"
#include "tamarack/tag/mesh.hpp"
#include "tamarack/testing/mesh_tag_builder.hpp"
#include "tamarack/view/landscape.hpp"
#include "tamarack/view/water/bed.hpp"

#include <cstdlib>

namespace tamarack::render::testing {
namespace {

using tamarack::testing::MeshTagBuilder;

constexpr std::uint32_t kSide = 256;  // landscape texels and target pixels: the 32-cell map at 8 a cell
constexpr std::uint32_t kLakeStart = 104;
constexpr std::uint32_t kLakeEnd = 152;

// The lake map: pale ground of three colours, a blue lake with engine water over it and a few
// white glints; the mesh gives the lake cells some depth.
struct LakeMap {
  tag::LandscapeCollection bitmap;
  tag::Mesh mesh;
  view::WaterSpans spans;
};

LakeMap lake_map() {
  LakeMap map;
  map.bitmap.width = kSide;
  map.bitmap.height = kSide;
  const auto rgb16 = [](std::uint16_t r, std::uint16_t g, std::uint16_t b) { return tag::Rgb16{std::uint16_t(r << 8), std::uint16_t(g << 8), std::uint16_t(b << 8)}; };
  map.bitmap.colours = {rgb16(142, 147, 118), rgb16(152, 157, 128), rgb16(131, 136, 112), rgb16(35, 75, 160),
                        rgb16(240, 240, 240)};
  map.bitmap.pixels.resize(kSide * kSide);
  map.bitmap.shading.assign(kSide * kSide, 200);
  std::uint64_t state = 77;
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const bool lake = x >= kLakeStart && x < kLakeEnd && y >= kLakeStart && y < kLakeEnd;
      map.bitmap.pixels[y * kSide + x] = lake ? ((x * 7 + y) % 53 == 0 ? 4 : 3) : static_cast<std::uint8_t>((state >> 33) % 3);
    }
  }
  map.mesh.cell_width = kSide / 8;
  map.mesh.cell_height = kSide / 8;
  map.mesh.cells.resize((kSide / 8) * (kSide / 8));
  for (std::uint32_t j = kLakeStart / 8; j < kLakeEnd / 8; ++j) {
    for (std::uint32_t i = kLakeStart / 8; i < kLakeEnd / 8; ++i) {
      tag::MeshCell& cell = map.mesh.cells[j * (kSide / 8) + i];
      cell.values[2] = 0x0900;
      cell.values[4] = static_cast<std::uint16_t>(200 + 100 * ((i + j) % 5));
    }
  }
  map.spans.width = kSide;
  map.spans.height = kSide;
  map.spans.rows.resize(kSide);
  for (std::uint32_t y = kLakeStart; y < kLakeEnd; ++y) {
    map.spans.rows[y] = {static_cast<std::int16_t>(kLakeStart - 1), static_cast<std::int16_t>(kLakeEnd - 1)};
  }
  return map;
}

// The landscape picture of a colour plane: every shade level shows the palette colour itself.
Picture landscape_picture(const tag::LandscapeCollection& bitmap) {
  std::vector<tag::Rgb16> table(256 * 256);
  for (std::size_t e = 0; e < table.size(); ++e) {
    table[e] = e % 256 < bitmap.colours.size() ? bitmap.colours[e % 256] : tag::Rgb16{};
  }
  const view::Landscape landscape = view::landscape_colour_table(bitmap, table);
  Picture p{kSide, kSide, std::vector<std::uint8_t>(kSide * kSide * 4)};
  view::landscape_to_rgba(landscape, {0, 0, kSide, kSide}, {0, 0, kSide, kSide}, landscape.shade, p.rgba, kSide * 4);
  return p;
}

std::array<float, 16> top_down() {
  return {1.0f / 16, 0, 0, 0, 0, 0, -0.01f, 0, 0, -1.0f / 16, 0, 0, 0, 0, 0.5f, 1};
}

class WaterBedRenderTest : public gpu::testing::GpuTest {
 protected:
  std::vector<std::uint8_t> draw(const Picture& p) {
    TerrainPipelines pipelines =
        create_terrain_pipelines(device, queue, {gpu::TextureFormat::Rgba8Unorm, gpu::TextureFormat::Depth32Float});
    auto mesh = tag::mesh_decode(MeshTagBuilder(1, 1).build());
    EXPECT_TRUE(mesh.has_value());
    const TerrainGrid grid = build_terrain_grid(device, mesh ? *mesh : tag::Mesh{}, 1.0f, {}, nullptr);
    gpu::Texture texture = device.create_texture({"Landscape", {p.width, p.height, 1}, 1, 1, gpu::TextureFormat::Rgba8Unorm,
                                                  gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding});
    queue.write_texture({texture}, p.rgba, {0, p.width * 4, p.height}, {p.width, p.height, 1});
    gpu::SamplerDescriptor linear;
    linear.label = "Landscape Sampler";
    linear.mag_filter = gpu::FilterMode::Linear;
    linear.min_filter = gpu::FilterMode::Linear;
    const gpu::BindGroup group = device.create_bind_group(
        {"Landscape Bind Group", pipelines.family->texture_layout, {{0, texture.create_view()}, {1, device.create_sampler(linear)}}});
    SceneUniforms scene = initial_scene_uniforms();
    scene.view_proj = top_down();
    scene.camera_pos = {0.0f, 30.0f, 0.0f, 1.0f};
    scene.render_params = {0.0f, 0.0f, float(kSide), float(kSide)};
    write_scene_uniforms(pipelines, queue, scene);
    OffscreenTextures target = create_offscreen_textures(device, kSide, kSide, pipelines.formats.color, pipelines.formats.color,
                                                         gpu::TextureUsage::None, gpu::TextureUsage::None, "Offscreen");
    gpu::Buffer staging = create_readback_buffer(device, target, "Staging Buffer");
    gpu::CommandEncoder encoder = device.create_command_encoder("Water Bed Frame");
    gpu::RenderPassEncoder pass = encoder.begin_render_pass(
        {"Terrain Pass",
         {gpu::RenderPassColorAttachment{target.color_view, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 0, 1}}},
         gpu::RenderPassDepthStencilAttachment{target.depth_view}});
    draw_terrain_media(pipelines, pass, grid, &group);
    draw_terrain_dry(pipelines, pass, grid, &group);
    pass.end();
    std::vector<std::uint8_t> out;
    const auto done = read_back_texture(target, device, queue, std::move(encoder), staging, out);
    EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().message());
    return out;
  }
};

TEST_F(WaterBedRenderTest, RepaintedBedShowsOnlyUnderTheWater) {
  const LakeMap map = lake_map();
  const auto bed = view::build_water_bed(map.bitmap, map.mesh, map.spans, view::kWaterBedSeed);
  ASSERT_TRUE(bed.has_value()) << view::to_string(bed.error());
  ASSERT_GT(bed->report.changed_px, 0u);
  tag::LandscapeCollection repainted = map.bitmap;
  repainted.pixels = bed->pixels;
  const Picture before = landscape_picture(map.bitmap);
  const Picture after = landscape_picture(repainted);
  const auto frame_before = draw(before);
  const auto frame_after = draw(after);
  ASSERT_EQ(frame_after.size(), std::size_t{kSide} * kSide * 4);
  ASSERT_EQ(frame_before.size(), frame_after.size());

  // Texels within one texel of a changed pixel.
  std::vector<std::uint8_t> near_bed(kSide * kSide, 0);
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      if (bed->pixels[y * kSide + x] == map.bitmap.pixels[y * kSide + x]) continue;
      for (std::uint32_t yy = y > 0 ? y - 1 : 0; yy <= std::min(y + 1, kSide - 1); ++yy) {
        for (std::uint32_t xx = x > 0 ? x - 1 : 0; xx <= std::min(x + 1, kSide - 1); ++xx) near_bed[yy * kSide + xx] = 1;
      }
    }
  }
  int bad_outside = 0;
  int bad_inside = 0;
  std::size_t checked_inside = 0;
  for (std::uint32_t py = 0; py < kSide; ++py) {
    for (std::uint32_t px = 0; px < kSide; ++px) {
      const std::uint32_t texel = py * kSide + (kSide - 1 - px);  // column 0 of the landscape lies at +x
      const std::size_t pixel = (std::size_t{py} * kSide + px) * 4;
      for (int k = 0; k < 4; ++k) {
        if (near_bed[texel] == 0) {
          bad_outside += frame_after[pixel + k] != frame_before[pixel + k] ? 1 : 0;
        } else if (bed->pixels[texel] != map.bitmap.pixels[texel]) {
          bad_inside += frame_after[pixel + k] != after.rgba[texel * 4 + k] ? 1 : 0;
          checked_inside += k == 0 ? 1 : 0;
        }
      }
    }
  }
  EXPECT_EQ(bad_outside, 0);
  EXPECT_EQ(bad_inside, 0);
  EXPECT_EQ(checked_inside, bed->report.changed_px);
}

}  // namespace
}  // namespace tamarack::render::testing
