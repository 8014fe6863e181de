// The cell lighting on the GPU: the map colours and the cell light reach their textures, the block
// gets absorb.w and the fallback light (or the glint off) and is written whole; short inputs leave
// the textures as they were.

#include <gtest/gtest.h>

#include <cstring>

#include "gpu_fixture.hpp"
#include "log_capture.hpp"
#include "tamarack/render/gpu/readback.hpp"
#include "tamarack/render/water/cells.hpp"
#include "tamarack/render/water/resources.hpp"

namespace tamarack::render::gpu::testing {
namespace {

constexpr std::uint32_t kW = 4;
constexpr std::uint32_t kH = 2;

// A 4 × 2 map over 8 × 4 pixels with water at cells 0 and 5; shade level 100 on the left half,
// 60 on the right; tables whose entry (level, index) is (level, index, 255 - level).
struct Scene {
  tag::Mesh mesh;
  std::vector<std::uint8_t> colour_index = std::vector<std::uint8_t>(8 * 4, 9);
  std::vector<std::uint8_t> shade = std::vector<std::uint8_t>(8 * 4);
  std::vector<std::uint8_t> tables = std::vector<std::uint8_t>(256 * 768);
  std::vector<std::uint8_t> colour_pixels = std::vector<std::uint8_t>(8 * 4 * 4);

  Scene() {
    mesh.cell_width = kW;
    mesh.cell_height = kH;
    mesh.cells.resize(kW * kH);
    for (std::uint32_t k : {0u, 5u}) {
      mesh.cells[k].values[2] = 0x800;
      mesh.cells[k].values[4] = 512;
    }
    for (std::uint32_t y = 0; y < 4; ++y) {
      for (std::uint32_t x = 0; x < 8; ++x) {
        shade[y * 8 + x] = x < 4 ? 100 : 60;
        const std::uint8_t v = static_cast<std::uint8_t>(x * 30);
        std::memcpy(colour_pixels.data() + (y * 8 + x) * 4, std::array<std::uint8_t, 4>{v, 50, 200, 255}.data(), 4);
      }
    }
    for (std::uint32_t level = 0; level < 256; ++level) {
      for (std::uint32_t index = 0; index < 256; ++index) {
        const std::uint64_t at = level * 768 + index * 3;
        tables[at] = static_cast<std::uint8_t>(level);
        tables[at + 1] = static_cast<std::uint8_t>(index);
        tables[at + 2] = static_cast<std::uint8_t>(255 - level);
      }
    }
  }
  water::WaterCellsLandscape landscape() const { return {8, 4, colour_index, shade, tables}; }
};

class WaterCellsUpload : public GpuTest {
 protected:
  Texture cells_texture(const char* label) {
    auto t = device.create_texture({label, {kW, kH, 1}, 1, 1, TextureFormat::Rgba8Unorm,
                                    TextureUsage::CopyDst | TextureUsage::CopySrc | TextureUsage::TextureBinding});
    const std::vector<std::uint8_t> marker(kW * kH * 4, 77);
    queue.write_texture({t}, marker, {0, kW * 4, kH}, {kW, kH, 1});
    return t;
  }
  // The parts of a water renderer the cell lighting writes, readable by the test.
  water::WaterShading shading_for(const conf::WaterSettings& settings) {
    water::WaterShading shading;
    shading.map_colours = cells_texture("Water Map Colours");
    shading.cell_light = cells_texture("Water Cell Light");
    shading.uniform_buffer = device.create_buffer(
        {"Water Uniforms", sizeof(water::WaterUniforms), BufferUsage::Uniform | BufferUsage::CopyDst | BufferUsage::CopySrc});
    shading.uniforms.light = {0.1f, 0.2f, 0.3f, 0.9f};
    shading.settings = water::water_setting_copies(settings);
    return shading;
  }
  std::vector<std::uint8_t> block_bytes(const Buffer& buffer) {
    auto bytes = read_buffer(device, buffer, 0, sizeof(water::WaterUniforms));
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : std::vector<std::uint8_t>{};
  }
};

TEST_F(WaterCellsUpload, TexturesBlockAndFallbackLight) {
  const Scene scene;
  conf::WaterSettings settings;
  settings.color_radius = 1.0;
  settings.light_fit_min_r2 = 0.5;
  settings.specular = 0.75;
  settings.light_fallback = std::array{90.0, 0.0};  // straight up
  water::WaterShading targets = shading_for(settings);
  const water::WaterUniforms& block = targets.uniforms;
  render::testing::LogCapture capture;
  water::build_water_cells_light(targets, queue, scene.mesh, 32768, scene.landscape(), scene.colour_pixels);

  EXPECT_EQ(pixels(targets.map_colours),
            *water::build_water_map_colours(scene.mesh.cells, kW, kH, scene.colour_pixels, 8, 4, 1.0));
  const auto light = *water::build_water_cell_light(kW, kH, scene.landscape(), 32768);
  EXPECT_EQ(pixels(targets.cell_light), light);
  EXPECT_NE(light[0], light[3 * 4]);  // the two shade levels differ
  EXPECT_EQ(block.absorb[3], 1.0f);
  EXPECT_NEAR(block.light[0], 0.0f, 1e-6f);
  EXPECT_EQ(block.light[1], 1.0f);
  EXPECT_EQ(block.light[3], 0.75f);
  const auto bytes = water::water_uniform_bytes(block);
  EXPECT_EQ(block_bytes(targets.uniform_buffer), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  const auto lines = capture.lines("tamarack_render::water::cells");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[2].find("no light fit (too few dry cells): poor fit or flat shading: the shared direction"),
            std::string::npos)
      << lines[2];
}

TEST_F(WaterCellsUpload, ShortInputsKeepTexturesAndFixedLight) {
  const Scene scene;
  conf::WaterSettings settings;
  settings.color_mode = conf::WaterColorMode::Color;
  settings.light_direction = conf::WaterTriple{0.0, 1.0, 0.0};
  water::WaterShading targets = shading_for(settings);
  const water::WaterUniforms& block = targets.uniforms;
  auto landscape = scene.landscape();
  landscape.shading_tables = std::span(scene.tables).first(1000);  // too short for any level used
  water::build_water_cells_light(targets, queue, scene.mesh, 32768, landscape, scene.colour_pixels);
  const std::vector<std::uint8_t> marker(kW * kH * 4, 77);
  EXPECT_EQ(pixels(targets.map_colours), marker);
  EXPECT_EQ(pixels(targets.cell_light), marker);
  EXPECT_EQ(block.absorb[3], 0.0f);
  EXPECT_EQ(block.light, (water::WaterVec4{0.1f, 0.2f, 0.3f, 0.9f}));  // a fixed direction is left alone

  // Without a fallback the glint goes off and the direction stays.
  settings.light_direction.reset();
  settings.light_fallback.reset();
  targets.settings = water::water_setting_copies(settings);
  water::build_water_cells_light(targets, queue, scene.mesh, 32768, landscape, scene.colour_pixels);
  EXPECT_EQ(block.light, (water::WaterVec4{0.1f, 0.2f, 0.3f, 0.0f}));
  const auto bytes = water::water_uniform_bytes(block);
  EXPECT_EQ(block_bytes(targets.uniform_buffer), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace
}  // namespace tamarack::render::gpu::testing
