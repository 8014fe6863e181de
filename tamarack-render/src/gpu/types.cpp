#include "tamarack/render/gpu/types.hpp"

#include "internal.hpp"

namespace tamarack::render::gpu {

std::string_view format_name(TextureFormat format) {
  switch (format) {
    case TextureFormat::Undefined: return "Undefined";
    case TextureFormat::R8Unorm: return "R8Unorm";
    case TextureFormat::R16Float: return "R16Float";
    case TextureFormat::R32Float: return "R32Float";
    case TextureFormat::Rg16Float: return "Rg16Float";
    case TextureFormat::Rgba8Unorm: return "Rgba8Unorm";
    case TextureFormat::Rgba8UnormSrgb: return "Rgba8UnormSrgb";
    case TextureFormat::Bgra8Unorm: return "Bgra8Unorm";
    case TextureFormat::Bgra8UnormSrgb: return "Bgra8UnormSrgb";
    case TextureFormat::Rgb10a2Unorm: return "Rgb10a2Unorm";
    case TextureFormat::Rgba16Float: return "Rgba16Float";
    case TextureFormat::Rgba32Float: return "Rgba32Float";
    case TextureFormat::Depth32Float: return "Depth32Float";
  }
  return "Undefined";
}

std::uint32_t texel_size(TextureFormat format) {
  switch (format) {
    case TextureFormat::Undefined: return 0;
    case TextureFormat::R8Unorm: return 1;
    case TextureFormat::R16Float: return 2;
    case TextureFormat::R32Float:
    case TextureFormat::Rg16Float:
    case TextureFormat::Rgba8Unorm:
    case TextureFormat::Rgba8UnormSrgb:
    case TextureFormat::Bgra8Unorm:
    case TextureFormat::Bgra8UnormSrgb:
    case TextureFormat::Rgb10a2Unorm:
    case TextureFormat::Depth32Float: return 4;
    case TextureFormat::Rgba16Float: return 8;
    case TextureFormat::Rgba32Float: return 16;
  }
  return 0;
}

bool is_depth_format(TextureFormat format) { return format == TextureFormat::Depth32Float; }

bool is_srgb_format(TextureFormat format) {
  return format == TextureFormat::Rgba8UnormSrgb || format == TextureFormat::Bgra8UnormSrgb;
}

TextureFormat srgb_twin(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm: return TextureFormat::Rgba8UnormSrgb;
    case TextureFormat::Rgba8UnormSrgb: return TextureFormat::Rgba8Unorm;
    case TextureFormat::Bgra8Unorm: return TextureFormat::Bgra8UnormSrgb;
    case TextureFormat::Bgra8UnormSrgb: return TextureFormat::Bgra8Unorm;
    default: return format;
  }
}

std::uint32_t vertex_format_size(VertexFormat format) {
  switch (format) {
    case VertexFormat::Float32:
    case VertexFormat::Uint32:
    case VertexFormat::Sint32:
    case VertexFormat::Unorm8x4:
    case VertexFormat::Uint8x4: return 4;
    case VertexFormat::Float32x2:
    case VertexFormat::Uint32x2: return 8;
    case VertexFormat::Float32x3:
    case VertexFormat::Uint32x3: return 12;
    case VertexFormat::Float32x4:
    case VertexFormat::Uint32x4: return 16;
  }
  return 4;
}

std::string_view optional_feature_name(OptionalFeature feature) {
  switch (feature) {
    case OptionalFeature::TimestampQuery: return "TimestampQuery";
    case OptionalFeature::TimestampQueryInsideEncoders: return "TimestampQueryInsideEncoders";
    case OptionalFeature::TimestampQueryInsidePasses: return "TimestampQueryInsidePasses";
  }
  return "TimestampQuery";
}

std::string_view color_space_name(ColorSpace space) {
  return space == ColorSpace::ExtendedSrgbLinear ? "ExtendedSrgbLinear" : "SrgbNonlinear";
}

std::string_view device_type_name(DeviceType type) {
  switch (type) {
    case DeviceType::Other: return "Other";
    case DeviceType::IntegratedGpu: return "IntegratedGpu";
    case DeviceType::DiscreteGpu: return "DiscreteGpu";
    case DeviceType::VirtualGpu: return "VirtualGpu";
    case DeviceType::Cpu: return "Cpu";
  }
  return "Other";
}

BindGroupLayoutEntry BindGroupLayoutEntry::uniform(std::uint32_t binding, ShaderStage visibility, bool dynamic,
                                                   std::uint64_t min_size) {
  BindGroupLayoutEntry e;
  e.binding = binding;
  e.visibility = visibility;
  e.kind = BindingKind::Buffer;
  e.buffer = {BufferBindingType::Uniform, dynamic, min_size};
  return e;
}

BindGroupLayoutEntry BindGroupLayoutEntry::storage(std::uint32_t binding, ShaderStage visibility, bool read_only,
                                                   bool dynamic, std::uint64_t min_size) {
  BindGroupLayoutEntry e;
  e.binding = binding;
  e.visibility = visibility;
  e.kind = BindingKind::Buffer;
  e.buffer = {read_only ? BufferBindingType::ReadOnlyStorage : BufferBindingType::Storage, dynamic, min_size};
  return e;
}

BindGroupLayoutEntry BindGroupLayoutEntry::sampled_texture(std::uint32_t binding, ShaderStage visibility,
                                                           TextureSampleType sample_type,
                                                           TextureViewDimension dimension) {
  BindGroupLayoutEntry e;
  e.binding = binding;
  e.visibility = visibility;
  e.kind = BindingKind::Texture;
  e.texture = {sample_type, dimension, false};
  return e;
}

BindGroupLayoutEntry BindGroupLayoutEntry::storage_texture_entry(std::uint32_t binding, ShaderStage visibility,
                                                                 TextureFormat format, StorageTextureAccess access) {
  BindGroupLayoutEntry e;
  e.binding = binding;
  e.visibility = visibility;
  e.kind = BindingKind::StorageTexture;
  e.storage_texture = {access, format, TextureViewDimension::D2};
  return e;
}

BindGroupLayoutEntry BindGroupLayoutEntry::sampler_entry(std::uint32_t binding, ShaderStage visibility,
                                                         SamplerBindingType type) {
  BindGroupLayoutEntry e;
  e.binding = binding;
  e.visibility = visibility;
  e.kind = BindingKind::Sampler;
  e.sampler = {type};
  return e;
}

namespace detail {

VkFormat to_vk(TextureFormat format) {
  switch (format) {
    case TextureFormat::Undefined: return VK_FORMAT_UNDEFINED;
    case TextureFormat::R8Unorm: return VK_FORMAT_R8_UNORM;
    case TextureFormat::R16Float: return VK_FORMAT_R16_SFLOAT;
    case TextureFormat::R32Float: return VK_FORMAT_R32_SFLOAT;
    case TextureFormat::Rg16Float: return VK_FORMAT_R16G16_SFLOAT;
    case TextureFormat::Rgba8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
    case TextureFormat::Rgba8UnormSrgb: return VK_FORMAT_R8G8B8A8_SRGB;
    case TextureFormat::Bgra8Unorm: return VK_FORMAT_B8G8R8A8_UNORM;
    case TextureFormat::Bgra8UnormSrgb: return VK_FORMAT_B8G8R8A8_SRGB;
    case TextureFormat::Rgb10a2Unorm: return VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    case TextureFormat::Rgba16Float: return VK_FORMAT_R16G16B16A16_SFLOAT;
    case TextureFormat::Rgba32Float: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case TextureFormat::Depth32Float: return VK_FORMAT_D32_SFLOAT;
  }
  return VK_FORMAT_UNDEFINED;
}

TextureFormat from_vk(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R8_UNORM: return TextureFormat::R8Unorm;
    case VK_FORMAT_R16_SFLOAT: return TextureFormat::R16Float;
    case VK_FORMAT_R32_SFLOAT: return TextureFormat::R32Float;
    case VK_FORMAT_R16G16_SFLOAT: return TextureFormat::Rg16Float;
    case VK_FORMAT_R8G8B8A8_UNORM: return TextureFormat::Rgba8Unorm;
    case VK_FORMAT_R8G8B8A8_SRGB: return TextureFormat::Rgba8UnormSrgb;
    case VK_FORMAT_B8G8R8A8_UNORM: return TextureFormat::Bgra8Unorm;
    case VK_FORMAT_B8G8R8A8_SRGB: return TextureFormat::Bgra8UnormSrgb;
    case VK_FORMAT_A2B10G10R10_UNORM_PACK32: return TextureFormat::Rgb10a2Unorm;
    case VK_FORMAT_R16G16B16A16_SFLOAT: return TextureFormat::Rgba16Float;
    case VK_FORMAT_R32G32B32A32_SFLOAT: return TextureFormat::Rgba32Float;
    case VK_FORMAT_D32_SFLOAT: return TextureFormat::Depth32Float;
    default: return TextureFormat::Undefined;
  }
}

VkCompareOp to_vk(CompareFunction compare) {
  switch (compare) {
    case CompareFunction::Never: return VK_COMPARE_OP_NEVER;
    case CompareFunction::Less: return VK_COMPARE_OP_LESS;
    case CompareFunction::Equal: return VK_COMPARE_OP_EQUAL;
    case CompareFunction::LessEqual: return VK_COMPARE_OP_LESS_OR_EQUAL;
    case CompareFunction::Greater: return VK_COMPARE_OP_GREATER;
    case CompareFunction::NotEqual: return VK_COMPARE_OP_NOT_EQUAL;
    case CompareFunction::GreaterEqual: return VK_COMPARE_OP_GREATER_OR_EQUAL;
    case CompareFunction::Always: return VK_COMPARE_OP_ALWAYS;
  }
  return VK_COMPARE_OP_ALWAYS;
}

VkImageAspectFlags aspect_flags(TextureFormat format, TextureAspect /*aspect*/) {
  return is_depth_format(format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

std::string quoted_kind(const char* kind, std::string_view label) {
  std::string s(kind);
  s += " \"";
  s += label;
  s += '"';
  return s;
}

}  // namespace detail
}  // namespace tamarack::render::gpu
