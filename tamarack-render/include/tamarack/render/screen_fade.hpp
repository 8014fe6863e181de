#pragma once
// Screen fades: the finished frame darkened toward black, or blended toward a colour, by a
// fraction from 0 to 1, in a pass of its own that leaves the target's alpha untouched.

#include "tamarack/render/gpu/objects.hpp"

#include <array>

namespace tamarack::render {

struct ScreenFade {
  gpu::RenderPipeline fade_pipeline;   // "Screen Fade Pipeline"
  gpu::RenderPipeline color_pipeline;  // "Screen Fade Color Pipeline"
  gpu::Buffer color_uniform;           // "Screen Fade Color Uniform": red, green, blue, fraction
  gpu::BindGroup color_bind_group;     // "Screen Fade Color Bind Group"
};

ScreenFade create_screen_fade_pipelines(gpu::Device& device, gpu::TextureFormat color_format);
// Every colour channel becomes destination × (1 − fraction).
void draw_screen_fade(const ScreenFade& fade, gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                      float fraction);
// Every colour channel becomes colour × fraction + destination × (1 − fraction); a colour of
// exact zeros (−0 too) is the black fade and writes no uniform.
void draw_screen_fade_color(const ScreenFade& fade, gpu::Queue& queue, gpu::CommandEncoder& encoder,
                            const gpu::TextureView& target, std::array<float, 3> color, float fraction);

}  // namespace tamarack::render
