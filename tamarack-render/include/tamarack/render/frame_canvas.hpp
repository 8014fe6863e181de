#pragma once
// The frame canvas of HDR and 10-bit surfaces: the whole frame is drawn into a half-float canvas
// holding display values in 0..1, exactly as on an 8-bit surface, and a present pass copies it
// into the surface, turning it into linear light scaled to the SDR white level on an scRGB one.

#include "tamarack/render/gpu/objects.hpp"

#include <cstdint>
#include <optional>

namespace tamarack::render {

// The present shader's uniform, 16 bytes.
struct PresentParams {
  float sdr_white_scale = 1.0f;  // 1 unless the surface is scRGB
  std::uint32_t hdr_scrgb = 0;   // 1: convert to linear and scale; 0: copy display values
  std::uint32_t pad0 = 0;
  std::uint32_t pad1 = 0;

  friend bool operator==(const PresentParams&, const PresentParams&) = default;
};
static_assert(sizeof(PresentParams) == 16);

PresentParams present_params(bool hdr_scrgb, float sdr_white_scale);

// Whether a surface format gets a canvas: RGBA16F and RGB10A2.
bool needs_frame_canvas(gpu::TextureFormat surface_format);

struct FrameCanvas {
  gpu::Texture texture;  // "Frame Canvas", RGBA16F
  gpu::TextureView view;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  gpu::BindGroup bind_group;     // "Frame Canvas Bind Group"
  gpu::BindGroupLayout layout;   // "Frame Canvas Layout"
  gpu::Buffer params_buffer;     // "Frame Canvas Params"
  gpu::RenderPipeline pipeline;  // "Frame Canvas Pipeline"
  // What the canvas was last configured with.
  gpu::TextureFormat surface_format = gpu::TextureFormat::Rgba16Float;
  bool hdr_scrgb = false;
  float sdr_white_scale = 1.0f;
};

FrameCanvas create_frame_canvas_pipeline(gpu::Device& device, gpu::TextureFormat surface_format, std::uint32_t width,
                                         std::uint32_t height, bool hdr_scrgb, float sdr_white_scale);
// A new canvas of the size (0 counts as 1) unless it already has it.
void resize_frame_canvas(FrameCanvas& canvas, gpu::Device& device, std::uint32_t width, std::uint32_t height);
// Writes the params and keeps them as the canvas's configuration.
void write_present_params(FrameCanvas& canvas, gpu::Queue& queue, bool hdr_scrgb, float sdr_white_scale);
// What a surface (re)configuration does with the canvas: none on a surface that needs none; a
// new one on the first HDR or 10-bit configuration and when the format changes; otherwise the
// params are written only when the HDR switch or the white scale changed, and the canvas takes
// the surface's size.
void configure_frame_canvas(std::optional<FrameCanvas>& canvas, gpu::Device& device, gpu::Queue& queue,
                            gpu::TextureFormat surface_format, std::uint32_t width, std::uint32_t height,
                            bool hdr_scrgb, float sdr_white_scale);
// The pass "Frame Canvas Present" into the surface view.
void present_frame_canvas(const FrameCanvas& canvas, gpu::CommandEncoder& encoder, const gpu::TextureView& surface_view);

}  // namespace tamarack::render
