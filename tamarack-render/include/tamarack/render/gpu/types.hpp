#pragma once
// Plain values of the GPU layer: flags, formats, limits and the descriptors that objects are
// created from. They follow the WebGPU model's names and meanings so that renderer code reads
// the same whatever sits underneath.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamarack::render::gpu {

// Bit sets with the usual operators, kept as scoped enums so different kinds never mix.
template <typename E>
struct FlagOps {
  static constexpr bool enabled = false;
};

template <typename E>
  requires FlagOps<E>::enabled
constexpr E operator|(E a, E b) {
  return static_cast<E>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
template <typename E>
  requires FlagOps<E>::enabled
constexpr E operator&(E a, E b) {
  return static_cast<E>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
template <typename E>
  requires FlagOps<E>::enabled
constexpr E& operator|=(E& a, E b) {
  return a = a | b;
}
// True when every bit of `bits` is set in `set`.
template <typename E>
  requires FlagOps<E>::enabled
constexpr bool has_all(E set, E bits) {
  return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(bits)) == static_cast<std::uint32_t>(bits);
}
template <typename E>
  requires FlagOps<E>::enabled
constexpr bool has_any(E set, E bits) {
  return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(bits)) != 0;
}

enum class BufferUsage : std::uint32_t {
  None = 0,
  MapRead = 1,
  MapWrite = 2,
  CopySrc = 4,
  CopyDst = 8,
  Index = 16,
  Vertex = 32,
  Uniform = 64,
  Storage = 128,
  Indirect = 256,
};
template <>
struct FlagOps<BufferUsage> {
  static constexpr bool enabled = true;
};

enum class TextureUsage : std::uint32_t {
  None = 0,
  CopySrc = 1,
  CopyDst = 2,
  TextureBinding = 4,
  StorageBinding = 8,
  RenderAttachment = 16,
};
template <>
struct FlagOps<TextureUsage> {
  static constexpr bool enabled = true;
};

enum class ShaderStage : std::uint32_t { None = 0, Vertex = 1, Fragment = 2, Compute = 4 };
template <>
struct FlagOps<ShaderStage> {
  static constexpr bool enabled = true;
};

enum class ColorWrite : std::uint32_t { None = 0, Red = 1, Green = 2, Blue = 4, Alpha = 8, Rgb = 7, All = 15 };
template <>
struct FlagOps<ColorWrite> {
  static constexpr bool enabled = true;
};

enum class MapMode : std::uint32_t { Read = 1, Write = 2 };

enum class TextureFormat : std::uint8_t {
  Undefined,
  R8Unorm,
  R16Float,
  R32Float,
  Rg16Float,
  Rgba8Unorm,
  Rgba8UnormSrgb,
  Bgra8Unorm,
  Bgra8UnormSrgb,
  Rgb10a2Unorm,
  Rgba16Float,
  Rgba32Float,
  Depth32Float,
};

std::string_view format_name(TextureFormat format);
// Bytes of one texel (0 for Undefined).
std::uint32_t texel_size(TextureFormat format);
bool is_depth_format(TextureFormat format);
bool is_srgb_format(TextureFormat format);
// The sRGB or linear twin of an 8-bit colour format; the format itself when it has none.
TextureFormat srgb_twin(TextureFormat format);

enum class TextureViewDimension : std::uint8_t { D2, D2Array };
enum class TextureAspect : std::uint8_t { All, DepthOnly };
enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class CompareFunction : std::uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };

enum class BufferBindingType : std::uint8_t { Uniform, Storage, ReadOnlyStorage };
enum class SamplerBindingType : std::uint8_t { Filtering, NonFiltering, Comparison };
enum class TextureSampleType : std::uint8_t { Float, UnfilterableFloat, Depth, Sint, Uint };
enum class StorageTextureAccess : std::uint8_t { WriteOnly, ReadOnly, ReadWrite };

enum class VertexFormat : std::uint8_t {
  Float32,
  Float32x2,
  Float32x3,
  Float32x4,
  Uint32,
  Uint32x2,
  Uint32x3,
  Uint32x4,
  Sint32,
  Unorm8x4,
  Uint8x4,
};
std::uint32_t vertex_format_size(VertexFormat format);

enum class VertexStepMode : std::uint8_t { Vertex, Instance };
enum class PrimitiveTopology : std::uint8_t { PointList, LineList, LineStrip, TriangleList, TriangleStrip };
enum class FrontFace : std::uint8_t { Ccw, Cw };
enum class CullMode : std::uint8_t { None, Front, Back };
enum class IndexFormat : std::uint8_t { Uint16, Uint32 };
enum class BlendFactor : std::uint8_t {
  Zero,
  One,
  Src,
  OneMinusSrc,
  SrcAlpha,
  OneMinusSrcAlpha,
  Dst,
  OneMinusDst,
  DstAlpha,
  OneMinusDstAlpha,
  SrcAlphaSaturated,
  Constant,
  OneMinusConstant,
};
enum class BlendOperation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };
enum class LoadOp : std::uint8_t { Clear, Load };
enum class StoreOp : std::uint8_t { Store, Discard };

enum class PowerPreference : std::uint8_t { LowPower, HighPerformance };
enum class DeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
std::string_view device_type_name(DeviceType type);

enum class PresentMode : std::uint8_t { Fifo, FifoRelaxed, Immediate, Mailbox, AutoVsync, AutoNoVsync };
enum class CompositeAlphaMode : std::uint8_t { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };
// A surface's colour space: sRGB-encoded, or extended linear sRGB (scRGB, for HDR with Rgba16Float).
enum class ColorSpace : std::uint8_t { SrgbNonlinear, ExtendedSrgbLinear };
std::string_view color_space_name(ColorSpace space);

enum class ErrorFilter : std::uint8_t { Validation, OutOfMemory, Internal };

// A reported error: which kind, and a message that names the labels of the objects involved.
struct Error {
  ErrorFilter kind = ErrorFilter::Validation;
  std::string message;
};

enum class DeviceLostReason : std::uint8_t { Unknown, Destroyed };

// The limits callers read; a device may be given lower ones than its adapter (tests use that to
// run clamping paths on a roomy software device).
struct Limits {
  std::uint32_t max_texture_dimension_2d = 8192;
  std::uint32_t max_texture_array_layers = 256;
  std::uint32_t max_bind_groups = 4;
  std::uint32_t max_bindings_per_bind_group = 1000;
  std::uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  std::uint32_t max_dynamic_storage_buffers_per_pipeline_layout = 4;
  std::uint32_t max_sampled_textures_per_shader_stage = 16;
  std::uint32_t max_samplers_per_shader_stage = 16;
  std::uint32_t max_storage_buffers_per_shader_stage = 8;
  std::uint32_t max_storage_textures_per_shader_stage = 4;
  std::uint32_t max_uniform_buffers_per_shader_stage = 12;
  std::uint64_t max_uniform_buffer_binding_size = 65536;
  std::uint64_t max_storage_buffer_binding_size = 134217728;
  std::uint32_t min_uniform_buffer_offset_alignment = 256;
  std::uint32_t min_storage_buffer_offset_alignment = 256;
  std::uint32_t max_vertex_buffers = 8;
  std::uint64_t max_buffer_size = 268435456;
  std::uint32_t max_vertex_attributes = 16;
  std::uint32_t max_vertex_buffer_array_stride = 2048;
  std::uint32_t max_color_attachments = 8;
  std::uint32_t max_compute_workgroup_storage_size = 16384;
  std::uint32_t max_compute_invocations_per_workgroup = 256;
  std::uint32_t max_compute_workgroup_size_x = 256;
  std::uint32_t max_compute_workgroup_size_y = 256;
  std::uint32_t max_compute_workgroup_size_z = 64;
  std::uint32_t max_compute_workgroups_per_dimension = 65535;
};

struct Features {
  bool sampler_anisotropy = false;
  bool depth_compare_linear_filter = false;  // Depth32Float comparisons may filter linearly
  // GPU timestamps: written between commands, between passes of an encoder, inside passes. An
  // adapter reports them; a device has them only when they were requested.
  bool timestamp_query = false;
  bool timestamp_query_inside_encoders = false;
  bool timestamp_query_inside_passes = false;
};

// The features a device request may ask for beyond those every device has.
enum class OptionalFeature : std::uint8_t { TimestampQuery, TimestampQueryInsideEncoders, TimestampQueryInsidePasses };
std::string_view optional_feature_name(OptionalFeature feature);

struct AdapterInfo {
  std::string name;  // the device's own name, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"
  std::uint32_t vendor = 0;
  std::uint32_t device = 0;
  DeviceType device_type = DeviceType::Other;
  std::string backend;  // "Vulkan"
  std::string driver;
  std::string driver_info;
};

// ---- descriptors ----

struct BufferDescriptor {
  std::string label;
  std::uint64_t size = 0;
  BufferUsage usage = BufferUsage::None;
  bool mapped_at_creation = false;
};

struct Extent3d {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t depth_or_array_layers = 1;
};

struct Origin3d {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t z = 0;  // the array layer for 2D textures
};

struct TextureDescriptor {
  std::string label;
  Extent3d size;
  std::uint32_t mip_level_count = 1;
  std::uint32_t sample_count = 1;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  TextureUsage usage = TextureUsage::None;
  std::vector<TextureFormat> view_formats;  // other formats views may take (sRGB/linear twins)
};

struct TextureViewDescriptor {
  std::string label;
  std::optional<TextureFormat> format;              // the texture's format when absent
  std::optional<TextureViewDimension> dimension;    // D2 for one layer, D2Array for several
  TextureAspect aspect = TextureAspect::All;
  std::uint32_t base_mip_level = 0;
  std::optional<std::uint32_t> mip_level_count;     // the rest when absent
  std::uint32_t base_array_layer = 0;
  std::optional<std::uint32_t> array_layer_count;   // the rest when absent
};

struct SamplerDescriptor {
  std::string label;
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  AddressMode address_mode_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
  std::optional<CompareFunction> compare;
  std::uint16_t anisotropy_clamp = 1;
};

struct BufferBindingLayout {
  BufferBindingType type = BufferBindingType::Uniform;
  bool has_dynamic_offset = false;
  std::uint64_t min_binding_size = 0;
};
struct SamplerBindingLayout {
  SamplerBindingType type = SamplerBindingType::Filtering;
};
struct TextureBindingLayout {
  TextureSampleType sample_type = TextureSampleType::Float;
  TextureViewDimension view_dimension = TextureViewDimension::D2;
  bool multisampled = false;
};
struct StorageTextureBindingLayout {
  StorageTextureAccess access = StorageTextureAccess::WriteOnly;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  TextureViewDimension view_dimension = TextureViewDimension::D2;
};

enum class BindingKind : std::uint8_t { Buffer, Sampler, Texture, StorageTexture };

struct BindGroupLayoutEntry {
  std::uint32_t binding = 0;
  ShaderStage visibility = ShaderStage::None;
  BindingKind kind = BindingKind::Buffer;
  BufferBindingLayout buffer;
  SamplerBindingLayout sampler;
  TextureBindingLayout texture;
  StorageTextureBindingLayout storage_texture;

  static BindGroupLayoutEntry uniform(std::uint32_t binding, ShaderStage visibility, bool dynamic = false,
                                      std::uint64_t min_size = 0);
  static BindGroupLayoutEntry storage(std::uint32_t binding, ShaderStage visibility, bool read_only,
                                      bool dynamic = false, std::uint64_t min_size = 0);
  static BindGroupLayoutEntry sampled_texture(std::uint32_t binding, ShaderStage visibility,
                                              TextureSampleType sample_type = TextureSampleType::Float,
                                              TextureViewDimension dimension = TextureViewDimension::D2);
  static BindGroupLayoutEntry storage_texture_entry(std::uint32_t binding, ShaderStage visibility,
                                                    TextureFormat format,
                                                    StorageTextureAccess access = StorageTextureAccess::WriteOnly);
  static BindGroupLayoutEntry sampler_entry(std::uint32_t binding, ShaderStage visibility,
                                            SamplerBindingType type = SamplerBindingType::Filtering);
};

struct ColorValue {
  double r = 0.0, g = 0.0, b = 0.0, a = 0.0;
};

struct Viewport {
  float x = 0, y = 0, width = 0, height = 0, min_depth = 0, max_depth = 1;
};

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32x4;
  std::uint64_t offset = 0;
  std::uint32_t shader_location = 0;
};

struct VertexBufferLayout {
  std::uint64_t array_stride = 0;
  VertexStepMode step_mode = VertexStepMode::Vertex;
  std::vector<VertexAttribute> attributes;
};

struct BlendComponent {
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
  BlendOperation operation = BlendOperation::Add;
};

struct BlendState {
  BlendComponent color;
  BlendComponent alpha;

  static BlendState replace() { return {}; }
  static BlendState alpha_blending() {
    return {{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
            {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};
  }
};

struct ColorTargetState {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend;
  ColorWrite write_mask = ColorWrite::All;
};

struct PrimitiveState {
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  std::optional<IndexFormat> strip_index_format;
  FrontFace front_face = FrontFace::Ccw;
  CullMode cull_mode = CullMode::None;
};

struct DepthBiasState {
  std::int32_t constant = 0;
  float slope_scale = 0.0f;
  float clamp = 0.0f;
};

struct DepthStencilState {
  TextureFormat format = TextureFormat::Depth32Float;
  bool depth_write_enabled = false;
  CompareFunction depth_compare = CompareFunction::Always;
  DepthBiasState bias;
};

struct MultisampleState {
  std::uint32_t count = 1;
  std::uint32_t mask = 0xFFFFFFFFu;
  bool alpha_to_coverage_enabled = false;
};

// A pipeline-overridable constant by name; booleans take any non-zero value as true.
struct ConstantEntry {
  std::string name;
  double value = 0.0;
};

// One GLSL stage to compile into a shader module at run time (text a caller assembled); the
// GLSL `main` becomes the entry point `entry_point`.
struct GlslSource {
  ShaderStage stage = ShaderStage::Vertex;
  std::string entry_point;
  std::string code;
};

struct ShaderModuleDescriptor {
  std::string label;
  // Compiled SPIR-V blobs (from the build), each with one or more named entry points.
  std::vector<std::span<const std::uint32_t>> spirv;
  // GLSL text compiled now (cached by content for the process).
  std::vector<GlslSource> glsl;
};

struct ImageCopyBufferLayout {
  std::uint64_t offset = 0;
  std::optional<std::uint32_t> bytes_per_row;
  std::optional<std::uint32_t> rows_per_image;
};

struct Snapshot {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, top row first
};

}  // namespace tamarack::render::gpu
