// The water bind groups on lavapipe: the layout and both groups are created without a validation
// message, the pair differs only in the ripple view of binding 4, and a bad index stops the program.

#include "tamarack/render/water/bindings.hpp"

#include "gpu_fixture.hpp"

namespace tamarack::render::water {
namespace {

class WaterBindingsTest : public gpu::testing::GpuTest {
 protected:
  gpu::TextureView view(gpu::TextureFormat format, std::uint32_t layers = 1, std::uint32_t mips = 1) {
    const auto texture = device.create_texture(
        {"Water Test Texture", {4, 4, layers}, mips, 1, format, gpu::TextureUsage::TextureBinding});
    gpu::TextureViewDescriptor d;
    if (layers > 1) d.dimension = gpu::TextureViewDimension::D2Array;
    return texture.create_view(d);
  }

  WaterBindGroupResources resources() {
    WaterBindGroupResources r;
    r.uniforms = device.create_buffer({"Water Uniforms", 400, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    r.layout = create_water_bind_group_layout(device);
    gpu::SamplerDescriptor linear;
    linear.mag_filter = gpu::FilterMode::Linear;
    linear.min_filter = gpu::FilterMode::Linear;
    r.clamp_linear = device.create_sampler(linear);
    linear.address_mode_u = gpu::AddressMode::Repeat;
    linear.address_mode_v = gpu::AddressMode::Repeat;
    linear.mipmap_filter = gpu::FilterMode::Linear;
    r.wave_sampler = device.create_sampler(linear);
    r.ripple = {view(gpu::TextureFormat::R16Float), view(gpu::TextureFormat::R16Float)};
    r.floor = view(gpu::TextureFormat::Rgba32Float);
    r.water_color = view(gpu::TextureFormat::Rgba8Unorm);
    r.cell_light = view(gpu::TextureFormat::Rgba8Unorm);
    r.waves = view(gpu::TextureFormat::Rgba16Float, 3, 3);
    r.fetch = view(gpu::TextureFormat::Rgba8Unorm);
    r.reflections = view(gpu::TextureFormat::Rgba8Unorm);
    r.submerged = view(gpu::TextureFormat::Rgba8Unorm);
    r.submerged_height = view(gpu::TextureFormat::R16Float);
    r.smooth_floor = view(gpu::TextureFormat::Rgba16Float);
    r.sub_band = view(gpu::TextureFormat::Rgba16Float);
    return r;
  }
};

TEST_F(WaterBindingsTest, PairDiffersOnlyInTheRippleView) {
  const auto r = resources();
  const auto first = water_bind_group_entries(r, 0);
  const auto second = water_bind_group_entries(r, 1);
  ASSERT_EQ(first.size(), kWaterBindings);
  ASSERT_EQ(second.size(), kWaterBindings);
  for (std::uint32_t b = 0; b < kWaterBindings; ++b) {
    EXPECT_EQ(first[b].binding, b);
    EXPECT_EQ(second[b].binding, b);
    if (b == 4) continue;
    EXPECT_EQ(first[b].resource.index(), second[b].resource.index()) << b;
    if (const auto* v = std::get_if<gpu::TextureView>(&first[b].resource)) {
      EXPECT_TRUE(*v == std::get<gpu::TextureView>(second[b].resource)) << b;
    }
  }
  EXPECT_TRUE(std::get<gpu::TextureView>(first[4].resource) == r.ripple[0]);
  EXPECT_TRUE(std::get<gpu::TextureView>(second[4].resource) == r.ripple[1]);
  EXPECT_TRUE(std::get<gpu::TextureView>(first[1].resource) == r.floor);
  EXPECT_TRUE(std::get<gpu::Sampler>(first[6].resource) == r.wave_sampler);
  EXPECT_TRUE(std::get<gpu::Sampler>(first[12].resource) == r.clamp_linear);
  EXPECT_TRUE(std::get<gpu::TextureView>(first[13].resource) == r.sub_band);
}

TEST_F(WaterBindingsTest, LayoutAndBothGroupsAreValid) {
  const auto entries = water_bind_group_layout_entries();
  ASSERT_EQ(entries.size(), kWaterBindings);
  EXPECT_EQ(entries[1].texture.sample_type, gpu::TextureSampleType::UnfilterableFloat);
  EXPECT_EQ(entries[5].texture.view_dimension, gpu::TextureViewDimension::D2Array);
  EXPECT_EQ(entries[0].kind, gpu::BindingKind::Buffer);
  EXPECT_EQ(entries[6].kind, gpu::BindingKind::Sampler);
  EXPECT_EQ(entries[12].kind, gpu::BindingKind::Sampler);
  const auto r = resources();
  EXPECT_TRUE(r.layout.is_valid());
  EXPECT_EQ(r.layout.label(), "Water Bind Group Layout");
  for (std::size_t index : {0u, 1u}) {
    const auto group = create_water_bind_group(device, r, index);
    EXPECT_TRUE(group.is_valid()) << index;
    EXPECT_EQ(group.label(), "Water Bind Group");
  }
}

TEST(WaterBindingsDeathTest, IndexAboveOneStopsTheProgram) {
  EXPECT_DEATH(water_bind_group_entries(WaterBindGroupResources{}, 2), "two ripple views");
}

}  // namespace
}  // namespace tamarack::render::water
