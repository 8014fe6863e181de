// Shader modules (SPIR-V from the build, or GLSL compiled now and cached), and render and
// compute pipelines with overridable constants as specialization constants.

#include "internal.hpp"

#include <fmt/core.h>
#include <glslang/Include/glslang_c_interface.h>
#include <glslang/Public/resource_limits_c.h>
#include <spirv-tools/libspirv.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <type_traits>

namespace tamarack::render::gpu {

using namespace detail;

namespace detail {

namespace {

// What the layer needs from a SPIR-V module: its entry points, and its specialization
// constants by name with their ids and types.
struct SpirvFacts {
  struct Entry {
    std::string name;
    ShaderStage stage;
  };
  std::vector<Entry> entries;
  std::map<std::string, std::pair<std::uint32_t, ConstantType>, std::less<>> constants;
};

std::string literal_string(std::span<const std::uint32_t> words) {
  std::string s;
  for (std::uint32_t w : words) {
    for (int i = 0; i < 4; ++i) {
      const char c = static_cast<char>((w >> (8 * i)) & 0xFF);
      if (c == '\0') return s;
      s.push_back(c);
    }
  }
  return s;
}

std::optional<SpirvFacts> reflect(std::span<const std::uint32_t> words) {
  if (words.size() < 5 || words[0] != 0x07230203u) return std::nullopt;
  SpirvFacts facts;
  std::map<std::uint32_t, std::string> names;
  std::map<std::uint32_t, std::uint32_t> specialization_ids;
  std::map<std::uint32_t, ConstantType> types;
  std::map<std::uint32_t, ConstantType> specialization_types;  // constant result id -> type
  std::size_t i = 5;
  while (i < words.size()) {
    const std::uint32_t count = words[i] >> 16;
    const std::uint32_t op = words[i] & 0xFFFF;
    if (count == 0 || i + count > words.size()) return std::nullopt;
    auto args = words.subspan(i + 1, count - 1);
    switch (op) {
      case 15:  // OpEntryPoint
        if (args.size() >= 3) {
          ShaderStage stage = ShaderStage::None;
          if (args[0] == 0) stage = ShaderStage::Vertex;
          if (args[0] == 4) stage = ShaderStage::Fragment;
          if (args[0] == 5) stage = ShaderStage::Compute;
          facts.entries.push_back({literal_string(args.subspan(2)), stage});
        }
        break;
      case 5:  // OpName
        if (args.size() >= 2) names[args[0]] = literal_string(args.subspan(1));
        break;
      case 71:  // OpDecorate
        if (args.size() >= 3 && args[1] == 1) specialization_ids[args[0]] = args[2];  // SpecId
        break;
      case 20:  // OpTypeBool
        if (!args.empty()) types[args[0]] = ConstantType::Bool;
        break;
      case 21:  // OpTypeInt
        if (args.size() >= 3) types[args[0]] = args[2] ? ConstantType::Int : ConstantType::Uint;
        break;
      case 22:  // OpTypeFloat
        if (!args.empty()) types[args[0]] = ConstantType::Float;
        break;
      case 48:  // OpSpecConstantTrue
      case 49:  // OpSpecConstantFalse
      case 50:  // OpSpecConstant
        if (args.size() >= 2) {
          auto t = types.find(args[0]);
          specialization_types[args[1]] = t == types.end() ? ConstantType::Uint : t->second;
        }
        break;
      default: break;
    }
    i += count;
  }
  for (const auto& [id, constant_id] : specialization_ids) {
    auto n = names.find(id);
    auto t = specialization_types.find(id);
    if (n != names.end() && t != specialization_types.end()) facts.constants[n->second] = {constant_id, t->second};
  }
  return facts;
}

// SPIR-V from outside the build (or damaged on disk) is checked before a driver sees it: a
// driver may crash on malformed modules instead of refusing them.
std::optional<std::string> validate_spirv(std::span<const std::uint32_t> words) {
  static const spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_2);
  spv_const_binary_t binary{words.data(), words.size()};
  spv_diagnostic diagnostic = nullptr;
  const spv_result_t result = spvValidate(context, &binary, &diagnostic);
  std::optional<std::string> problem;
  if (result != SPV_SUCCESS) {
    problem = diagnostic && diagnostic->error ? std::string(diagnostic->error) : std::string("invalid module");
  }
  spvDiagnosticDestroy(diagnostic);
  return problem;
}

struct GlslCache {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const std::vector<std::uint32_t>>> compiled;
};

GlslCache& glsl_cache() {
  static GlslCache cache;
  return cache;
}

// Compiles one stage; the same text is compiled once per process.
std::expected<std::shared_ptr<const std::vector<std::uint32_t>>, std::string> compile_glsl(const GlslSource& source) {
  std::string key;
  key.push_back(static_cast<char>('0' + static_cast<int>(source.stage)));
  key += source.code;
  auto& cache = glsl_cache();
  static std::once_flag init;
  std::call_once(init, [] { glslang_initialize_process(); });
  glslang_input_t input{};
  input.language = GLSLANG_SOURCE_GLSL;
  input.stage = source.stage == ShaderStage::Vertex     ? GLSLANG_STAGE_VERTEX
                : source.stage == ShaderStage::Fragment ? GLSLANG_STAGE_FRAGMENT
                                                        : GLSLANG_STAGE_COMPUTE;
  input.client = GLSLANG_CLIENT_VULKAN;
  input.client_version = GLSLANG_TARGET_VULKAN_1_1;
  input.target_language = GLSLANG_TARGET_SPV;
  input.target_language_version = GLSLANG_TARGET_SPV_1_3;
  input.code = source.code.c_str();
  input.default_version = 450;
  input.default_profile = GLSLANG_NO_PROFILE;
  input.messages = static_cast<glslang_messages_t>(GLSLANG_MSG_SPV_RULES_BIT | GLSLANG_MSG_VULKAN_RULES_BIT);
  input.resource = glslang_default_resource();

  std::lock_guard lock(cache.mutex);  // one compilation at a time; the front end keeps global state
  if (auto it = cache.compiled.find(key); it != cache.compiled.end()) return it->second;
  glslang_shader_t* shader = glslang_shader_create(&input);
  std::expected<std::shared_ptr<const std::vector<std::uint32_t>>, std::string> out;
  glslang_program_t* program = nullptr;
  if (!glslang_shader_preprocess(shader, &input) || !glslang_shader_parse(shader, &input)) {
    out = std::unexpected(std::string(glslang_shader_get_info_log(shader)));
  } else {
    program = glslang_program_create();
    glslang_program_add_shader(program, shader);
    if (!glslang_program_link(program, GLSLANG_MSG_SPV_RULES_BIT | GLSLANG_MSG_VULKAN_RULES_BIT)) {
      out = std::unexpected(std::string(glslang_program_get_info_log(program)));
    } else {
      glslang_program_SPIRV_generate(program, input.stage);
      const unsigned int* words = glslang_program_SPIRV_get_ptr(program);
      auto spirv = std::make_shared<std::vector<std::uint32_t>>(words, words + glslang_program_SPIRV_get_size(program));
      out = std::shared_ptr<const std::vector<std::uint32_t>>(std::move(spirv));
      cache.compiled.emplace(std::move(key), *out);
    }
  }
  if (program) glslang_program_delete(program);
  glslang_shader_delete(shader);
  return out;
}

VkPrimitiveTopology to_vk(PrimitiveTopology t) {
  switch (t) {
    case PrimitiveTopology::PointList: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case PrimitiveTopology::LineList: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case PrimitiveTopology::LineStrip: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case PrimitiveTopology::TriangleList: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case PrimitiveTopology::TriangleStrip: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
  }
  return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
}

VkFormat to_vk(VertexFormat f) {
  switch (f) {
    case VertexFormat::Float32: return VK_FORMAT_R32_SFLOAT;
    case VertexFormat::Float32x2: return VK_FORMAT_R32G32_SFLOAT;
    case VertexFormat::Float32x3: return VK_FORMAT_R32G32B32_SFLOAT;
    case VertexFormat::Float32x4: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case VertexFormat::Uint32: return VK_FORMAT_R32_UINT;
    case VertexFormat::Uint32x2: return VK_FORMAT_R32G32_UINT;
    case VertexFormat::Uint32x3: return VK_FORMAT_R32G32B32_UINT;
    case VertexFormat::Uint32x4: return VK_FORMAT_R32G32B32A32_UINT;
    case VertexFormat::Sint32: return VK_FORMAT_R32_SINT;
    case VertexFormat::Unorm8x4: return VK_FORMAT_R8G8B8A8_UNORM;
    case VertexFormat::Uint8x4: return VK_FORMAT_R8G8B8A8_UINT;
  }
  return VK_FORMAT_R32_SFLOAT;
}

VkBlendFactor to_vk(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero: return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::One: return VK_BLEND_FACTOR_ONE;
    case BlendFactor::Src: return VK_BLEND_FACTOR_SRC_COLOR;
    case BlendFactor::OneMinusSrc: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst: return VK_BLEND_FACTOR_DST_COLOR;
    case BlendFactor::OneMinusDst: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha: return VK_BLEND_FACTOR_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case BlendFactor::SrcAlphaSaturated: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    case BlendFactor::Constant: return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case BlendFactor::OneMinusConstant: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
  }
  return VK_BLEND_FACTOR_ONE;
}

VkBlendOp to_vk(BlendOperation o) {
  switch (o) {
    case BlendOperation::Add: return VK_BLEND_OP_ADD;
    case BlendOperation::Subtract: return VK_BLEND_OP_SUBTRACT;
    case BlendOperation::ReverseSubtract: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case BlendOperation::Min: return VK_BLEND_OP_MIN;
    case BlendOperation::Max: return VK_BLEND_OP_MAX;
  }
  return VK_BLEND_OP_ADD;
}

// One shader stage of a pipeline: entry point found, constants turned into specialization data.
struct StageSetup {
  VkPipelineShaderStageCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  VkSpecializationInfo specialization{};
  std::vector<VkSpecializationMapEntry> map;
  std::vector<std::uint32_t> data;
  std::string vk_name;
  const SpirvBlob* blob = nullptr;
};

// The cache key of a pipeline: the bytes of everything the driver pipeline is made from.
class PipelineKey {
 public:
  explicit PipelineKey(char kind) { bytes_.push_back(kind); }
  template <typename T>
  void add(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* p = reinterpret_cast<const char*>(&value);
    bytes_.append(p, sizeof(T));
  }
  template <typename T>
  void add_all(const std::vector<T>& values) {
    add(values.size());
    for (const auto& v : values) add(v);
  }
  void add_layout(const PipelineLayoutImpl& layout, std::vector<std::shared_ptr<const void>>& keep) {
    add(layout.groups.size());
    for (const auto& group : layout.groups) {
      add(group.get());
      keep.push_back(group);
    }
  }
  void add_stage(const StageSetup& stage, std::vector<std::shared_ptr<const void>>& keep) {
    add(stage.blob->words.get());
    keep.push_back(stage.blob->words);
    add(stage.vk_name.size());
    bytes_ += stage.vk_name;
    add_all(stage.map);
    add_all(stage.data);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The driver pipeline for `key`: one made before while it lives, else a new one from `make`.
std::shared_ptr<PipelineCore> cached_pipeline(DeviceImpl& d, const PipelineKey& key,
                                              std::vector<std::shared_ptr<const void>> keep,
                                              const std::function<VkPipeline()>& make) {
  {
    std::lock_guard lock(d.pipeline_mutex);
    if (auto it = d.pipelines.find(key.bytes()); it != d.pipelines.end()) {
      if (auto core = it->second.lock()) return core;
    }
  }
  // Made outside the lock: pipelines compile slowly and other threads may make others.
  const VkPipeline made = make();
  if (made == VK_NULL_HANDLE) return nullptr;
  auto core = std::make_shared<PipelineCore>(&d, made);
  core->keep = std::move(keep);
  std::lock_guard lock(d.pipeline_mutex);
  auto& slot = d.pipelines[key.bytes()];
  if (auto other = slot.lock()) return other;  // another thread made the same one first
  slot = core;
  if (d.pipelines.size() >= d.pipelines_prune_at) {
    std::erase_if(d.pipelines, [](const auto& entry) { return entry.second.expired(); });
    d.pipelines_prune_at = std::max<std::size_t>(64, d.pipelines.size() * 2);
  }
  return core;
}

std::optional<std::string> setup_stage(const DeviceImpl* device, const ShaderModule& module,
                                       const std::string& entry_point, const std::vector<ConstantEntry>& constants,
                                       ShaderStage stage, StageSetup& out, const std::string& who) {
  if (!module || !module.is_valid() || module.object()->device.get() != device) {
    return fmt::format("{}: its shader module is missing, invalid or of another device", who);
  }
  auto& m = as<ShaderModuleImpl>(module);
  auto it = std::find_if(m.entries.begin(), m.entries.end(),
                         [&](const EntryPointInfo& e) { return e.name == entry_point && e.stage == stage; });
  if (it == m.entries.end()) {
    const char* stage_name = stage == ShaderStage::Vertex ? "vertex" : stage == ShaderStage::Fragment ? "fragment" : "compute";
    return fmt::format("{}: {} has no {} entry point \"{}\"", who, m.describe(), stage_name, entry_point);
  }
  const SpirvBlob& blob = m.blobs[it->blob];
  out.blob = &blob;
  out.vk_name = it->vk_name;
  for (const auto& c : constants) {
    auto k = blob.constants.find(c.name);
    if (k == blob.constants.end()) {
      return fmt::format("{}: {} has no overridable constant named \"{}\"", who, m.describe(), c.name);
    }
    std::uint32_t bits = 0;
    switch (k->second.second) {
      case ConstantType::Bool: bits = c.value != 0.0 ? 1u : 0u; break;
      case ConstantType::Float: {
        const float f = static_cast<float>(c.value);
        std::memcpy(&bits, &f, 4);
        break;
      }
      case ConstantType::Int: bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(c.value)); break;
      case ConstantType::Uint: bits = static_cast<std::uint32_t>(c.value); break;
    }
    out.map.push_back({k->second.first, static_cast<std::uint32_t>(out.data.size() * 4), 4});
    out.data.push_back(bits);
  }
  // In constant-id order, so that the same set given in another order is the same pipeline.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ordered;
  for (std::size_t i = 0; i < out.map.size(); ++i) ordered.emplace_back(out.map[i].constantID, out.data[i]);
  std::sort(ordered.begin(), ordered.end());
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    if (i > 0 && ordered[i - 1].first == ordered[i].first) {
      const auto named = std::find_if(constants.begin(), constants.end(), [&](const ConstantEntry& c) {
        return blob.constants.find(c.name)->second.first == ordered[i].first;
      });
      return fmt::format("{}: the overridable constant \"{}\" is given twice", who, named->name);
    }
    out.map[i] = {ordered[i].first, static_cast<std::uint32_t>(i * 4), 4};
    out.data[i] = ordered[i].second;
  }
  out.info.stage = stage == ShaderStage::Vertex     ? VK_SHADER_STAGE_VERTEX_BIT
                   : stage == ShaderStage::Fragment ? VK_SHADER_STAGE_FRAGMENT_BIT
                                                    : VK_SHADER_STAGE_COMPUTE_BIT;
  out.info.module = blob.module;
  out.info.pName = out.vk_name.c_str();
  if (!out.map.empty()) {
    out.specialization.mapEntryCount = static_cast<std::uint32_t>(out.map.size());
    out.specialization.pMapEntries = out.map.data();
    out.specialization.dataSize = out.data.size() * 4;
    out.specialization.pData = out.data.data();
    out.info.pSpecializationInfo = &out.specialization;
  }
  return std::nullopt;
}

}  // namespace

ShaderModuleImpl::~ShaderModuleImpl() {
  DeviceImpl* d = device.get();
  for (auto& blob : blobs) {
    if (blob.module != VK_NULL_HANDLE) {
      d->defer(last_used_serial.load(), [d, m = blob.module] { vkDestroyShaderModule(d->device, m, nullptr); });
    }
  }
}

PipelineCore::~PipelineCore() { vkDestroyPipeline(device->device, pipeline, nullptr); }

// The shared driver pipeline goes once the last object using it is done on the GPU.
RenderPipelineImpl::~RenderPipelineImpl() {
  if (!core) return;
  device->defer(last_used_serial.load(), [core = std::move(core), keep = std::move(layout)] {});
}

ComputePipelineImpl::~ComputePipelineImpl() {
  if (!core) return;
  device->defer(last_used_serial.load(), [core = std::move(core), keep = std::move(layout)] {});
}

}  // namespace detail

std::string ShaderModule::compilation_info() const {
  return object_ ? as<ShaderModuleImpl>(*this).compilation_info : std::string();
}

ShaderModule Device::create_shader_module(const ShaderModuleDescriptor& descriptor) {
  auto d = object_->device;
  auto module = std::make_shared<ShaderModuleImpl>(d, descriptor.label);
  auto fail = [&](std::string message) { return reject<ShaderModule>(module, std::move(message)); };
  if (d->is_lost()) return fail({});
  const auto who = module->describe();
  auto add_blob = [&](std::shared_ptr<const std::vector<std::uint32_t>> words,
                      const std::string* rename) -> std::optional<std::string> {
    auto facts = reflect(*words);
    if (!facts) return fmt::format("{}: not a SPIR-V module", who);
    if (auto problem = validate_spirv(*words)) return fmt::format("{}: not valid SPIR-V: {}", who, *problem);
    SpirvBlob blob;
    blob.words = std::move(words);
    blob.constants = facts->constants;
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = blob.words->size() * 4;
    info.pCode = blob.words->data();
    if (vkCreateShaderModule(d->device, &info, nullptr, &blob.module) != VK_SUCCESS) {
      return fmt::format("{}: the driver refused the SPIR-V", who);
    }
    d->name_object(VK_OBJECT_TYPE_SHADER_MODULE, reinterpret_cast<std::uint64_t>(blob.module), descriptor.label);
    for (const auto& e : facts->entries) {
      module->entries.push_back({rename ? *rename : e.name, e.name, e.stage, module->blobs.size()});
    }
    module->blobs.push_back(std::move(blob));
    return std::nullopt;
  };
  for (auto spirv : descriptor.spirv) {
    auto words = std::make_shared<const std::vector<std::uint32_t>>(spirv.begin(), spirv.end());
    if (auto problem = add_blob(std::move(words), nullptr)) return fail(*problem);
  }
  for (const auto& source : descriptor.glsl) {
    if (source.entry_point.empty()) return fail(fmt::format("{}: a GLSL stage has no entry point name", who));
    auto compiled = compile_glsl(source);
    if (!compiled) {
      module->compilation_info += compiled.error();
      return fail(fmt::format("{}: GLSL for entry point \"{}\" does not compile:\n{}", who, source.entry_point,
                              compiled.error()));
    }
    if (auto problem = add_blob(*compiled, &source.entry_point)) return fail(*problem);
  }
  if (module->entries.empty()) return fail(fmt::format("{} has no entry points", who));
  return ShaderModule(module);
}

RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& descriptor) {
  auto d = object_->device;
  auto pipeline = std::make_shared<RenderPipelineImpl>(d, descriptor.label);
  auto fail = [&](std::string message) { return reject<RenderPipeline>(pipeline, std::move(message)); };
  if (d->is_lost()) return fail({});
  const auto who = pipeline->describe();
  if (!descriptor.layout || !descriptor.layout.is_valid() || descriptor.layout.object()->device != d) {
    return fail(fmt::format("{}: its layout is missing, invalid or of another device", who));
  }
  pipeline->layout = shared_as<PipelineLayoutImpl>(descriptor.layout);

  std::vector<VkPipelineShaderStageCreateInfo> stages;
  StageSetup vertex, fragment;
  if (auto problem = setup_stage(d.get(), descriptor.vertex.module, descriptor.vertex.entry_point, descriptor.vertex.constants,
                                 ShaderStage::Vertex, vertex, who)) {
    return fail(*problem);
  }
  stages.push_back(vertex.info);
  if (descriptor.fragment) {
    if (auto problem = setup_stage(d.get(), descriptor.fragment->module, descriptor.fragment->entry_point,
                                   descriptor.fragment->constants, ShaderStage::Fragment, fragment, who)) {
      return fail(*problem);
    }
    stages.push_back(fragment.info);
  }

  // Vertex input.
  if (descriptor.vertex.buffers.size() > d->limits.max_vertex_buffers) {
    return fail(fmt::format("{}: {} vertex buffers, beyond max_vertex_buffers {}", who, descriptor.vertex.buffers.size(),
                            d->limits.max_vertex_buffers));
  }
  std::vector<VkVertexInputBindingDescription> bindings;
  std::vector<VkVertexInputAttributeDescription> attributes;
  std::vector<std::uint32_t> locations;
  for (std::uint32_t slot = 0; slot < descriptor.vertex.buffers.size(); ++slot) {
    const auto& b = descriptor.vertex.buffers[slot];
    if (b.array_stride > d->limits.max_vertex_buffer_array_stride || b.array_stride % 4 != 0) {
      return fail(fmt::format("{}: vertex buffer {} stride {} is not a multiple of 4 up to {}", who, slot, b.array_stride,
                              d->limits.max_vertex_buffer_array_stride));
    }
    VertexSlot vs;
    vs.stride = b.array_stride;
    vs.step = b.step_mode;
    bindings.push_back({slot, static_cast<std::uint32_t>(b.array_stride),
                        b.step_mode == VertexStepMode::Instance ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
    for (const auto& a : b.attributes) {
      const std::uint64_t end = a.offset + vertex_format_size(a.format);
      if (b.array_stride != 0 && end > b.array_stride) {
        return fail(fmt::format("{}: attribute at location {} ends at byte {}, past the stride {}", who, a.shader_location,
                                end, b.array_stride));
      }
      if (a.offset % 4 != 0) return fail(fmt::format("{}: attribute at location {} is not 4-byte aligned", who, a.shader_location));
      if (std::find(locations.begin(), locations.end(), a.shader_location) != locations.end()) {
        return fail(fmt::format("{}: shader location {} is used twice", who, a.shader_location));
      }
      locations.push_back(a.shader_location);
      vs.last_end = std::max(vs.last_end, end);
      attributes.push_back({a.shader_location, slot, to_vk(a.format), static_cast<std::uint32_t>(a.offset)});
    }
    pipeline->vertex_slots.push_back(vs);
  }
  VkPipelineVertexInputStateCreateInfo vertex_input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  vertex_input.vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size());
  vertex_input.pVertexBindingDescriptions = bindings.data();
  vertex_input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
  vertex_input.pVertexAttributeDescriptions = attributes.data();

  const auto& prim = descriptor.primitive;
  const bool strip = prim.topology == PrimitiveTopology::LineStrip || prim.topology == PrimitiveTopology::TriangleStrip;
  if (prim.strip_index_format && !strip) return fail(fmt::format("{}: a strip index format on a list topology", who));
  VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = to_vk(prim.topology);
  assembly.primitiveRestartEnable = prim.strip_index_format ? VK_TRUE : VK_FALSE;

  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;

  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = prim.cull_mode == CullMode::None    ? VK_CULL_MODE_NONE
                    : prim.cull_mode == CullMode::Front ? VK_CULL_MODE_FRONT_BIT
                                                        : VK_CULL_MODE_BACK_BIT;
  // The viewport is flipped to give the model's y-up clip space, which keeps the model's
  // winding rule as Vulkan's.
  raster.frontFace = prim.front_face == FrontFace::Ccw ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
  raster.lineWidth = 1.0f;

  VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  if (descriptor.depth_stencil) {
    const auto& ds = *descriptor.depth_stencil;
    if (!is_depth_format(ds.format)) {
      return fail(fmt::format("{}: depth-stencil format {} is not a depth format", who, format_name(ds.format)));
    }
    pipeline->depth_format = ds.format;
    pipeline->depth_write = ds.depth_write_enabled;
    depth.depthTestEnable = VK_TRUE;
    depth.depthWriteEnable = ds.depth_write_enabled ? VK_TRUE : VK_FALSE;
    depth.depthCompareOp = to_vk(ds.depth_compare);
    depth.front.compareOp = VK_COMPARE_OP_ALWAYS;
    depth.back.compareOp = VK_COMPARE_OP_ALWAYS;
    if (ds.bias.constant != 0 || ds.bias.slope_scale != 0.0f) {
      raster.depthBiasEnable = VK_TRUE;
      raster.depthBiasConstantFactor = static_cast<float>(ds.bias.constant);
      raster.depthBiasSlopeFactor = ds.bias.slope_scale;
      raster.depthBiasClamp = ds.bias.clamp;
    }
  }

  VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  const auto& ms = descriptor.multisample;
  if (ms.count != 1 && ms.count != 4) return fail(fmt::format("{}: sample count {} is neither 1 nor 4", who, ms.count));
  multisample.rasterizationSamples = static_cast<VkSampleCountFlagBits>(ms.count);
  const VkSampleMask mask = ms.mask;
  multisample.pSampleMask = &mask;
  multisample.alphaToCoverageEnable = ms.alpha_to_coverage_enabled ? VK_TRUE : VK_FALSE;
  pipeline->samples = ms.count;

  std::vector<VkPipelineColorBlendAttachmentState> blends;
  std::vector<VkFormat> color_formats;
  if (descriptor.fragment) {
    const auto& targets = descriptor.fragment->targets;
    if (targets.size() > d->limits.max_color_attachments) {
      return fail(fmt::format("{}: {} colour targets, beyond max_color_attachments {}", who, targets.size(),
                              d->limits.max_color_attachments));
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
      VkPipelineColorBlendAttachmentState b{};
      if (!targets[i]) {
        pipeline->color_formats.push_back(TextureFormat::Undefined);
        color_formats.push_back(VK_FORMAT_UNDEFINED);
        blends.push_back(b);
        continue;
      }
      const auto& t = *targets[i];
      if (t.format == TextureFormat::Undefined || is_depth_format(t.format)) {
        return fail(fmt::format("{}: colour target {} has format {}", who, i, format_name(t.format)));
      }
      if (t.blend && (t.format == TextureFormat::Rgba32Float || t.format == TextureFormat::R32Float)) {
        return fail(fmt::format("{}: colour target {} blends the unblendable format {}", who, i, format_name(t.format)));
      }
      pipeline->color_formats.push_back(t.format);
      color_formats.push_back(to_vk(t.format));
      b.colorWriteMask = static_cast<VkColorComponentFlags>(t.write_mask);
      if (t.blend) {
        b.blendEnable = VK_TRUE;
        b.srcColorBlendFactor = to_vk(t.blend->color.src_factor);
        b.dstColorBlendFactor = to_vk(t.blend->color.dst_factor);
        b.colorBlendOp = to_vk(t.blend->color.operation);
        b.srcAlphaBlendFactor = to_vk(t.blend->alpha.src_factor);
        b.dstAlphaBlendFactor = to_vk(t.blend->alpha.dst_factor);
        b.alphaBlendOp = to_vk(t.blend->alpha.operation);
      }
      blends.push_back(b);
    }
  }
  if (!d->independent_blend && blends.size() > 1) {
    for (const auto& b : blends) {
      if (std::memcmp(&b, &blends[0], sizeof b) != 0) {
        return fail(fmt::format("{}: colour targets blend differently, which this device cannot do", who));
      }
    }
  }
  VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  blend.attachmentCount = static_cast<std::uint32_t>(blends.size());
  blend.pAttachments = blends.data();

  const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                           VK_DYNAMIC_STATE_BLEND_CONSTANTS};
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dynamic.dynamicStateCount = 3;
  dynamic.pDynamicStates = dynamic_states;

  VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
  rendering.colorAttachmentCount = static_cast<std::uint32_t>(color_formats.size());
  rendering.pColorAttachmentFormats = color_formats.data();
  rendering.depthAttachmentFormat = to_vk(pipeline->depth_format);

  std::vector<std::shared_ptr<const void>> keep;
  PipelineKey key('R');
  key.add_layout(*pipeline->layout, keep);
  key.add_stage(vertex, keep);
  key.add(descriptor.fragment.has_value());
  if (descriptor.fragment) key.add_stage(fragment, keep);
  key.add_all(bindings);
  key.add_all(attributes);
  key.add(assembly.topology);
  key.add(assembly.primitiveRestartEnable);
  for (auto v : {raster.cullMode, static_cast<VkFlags>(raster.frontFace), raster.depthBiasEnable}) key.add(v);
  for (float v : {raster.depthBiasConstantFactor, raster.depthBiasSlopeFactor, raster.depthBiasClamp}) key.add(v);
  key.add(descriptor.depth_stencil.has_value());
  for (auto v : {depth.depthTestEnable, depth.depthWriteEnable, static_cast<VkFlags>(depth.depthCompareOp)}) key.add(v);
  for (auto v : {static_cast<VkFlags>(multisample.rasterizationSamples), mask, multisample.alphaToCoverageEnable}) key.add(v);
  key.add_all(blends);
  key.add_all(color_formats);
  key.add(rendering.depthAttachmentFormat);

  VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  info.pNext = &rendering;
  info.stageCount = static_cast<std::uint32_t>(stages.size());
  info.pStages = stages.data();
  info.pVertexInputState = &vertex_input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = descriptor.depth_stencil ? &depth : nullptr;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = pipeline->layout->layout;
  pipeline->core = cached_pipeline(*d, key, std::move(keep), [&] {
    VkPipeline made = VK_NULL_HANDLE;
    if (vkCreateGraphicsPipelines(d->device, d->pipeline_cache, 1, &info, nullptr, &made) != VK_SUCCESS) return VkPipeline{};
    d->name_object(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<std::uint64_t>(made), descriptor.label);
    return made;
  });
  if (!pipeline->core) return fail(fmt::format("{} could not be created by the driver", who));
  pipeline->pipeline = pipeline->core->pipeline;
  return RenderPipeline(pipeline);
}

ComputePipeline Device::create_compute_pipeline(const ComputePipelineDescriptor& descriptor) {
  auto d = object_->device;
  auto pipeline = std::make_shared<ComputePipelineImpl>(d, descriptor.label);
  auto fail = [&](std::string message) { return reject<ComputePipeline>(pipeline, std::move(message)); };
  if (d->is_lost()) return fail({});
  const auto who = pipeline->describe();
  if (!descriptor.layout || !descriptor.layout.is_valid() || descriptor.layout.object()->device != d) {
    return fail(fmt::format("{}: its layout is missing, invalid or of another device", who));
  }
  pipeline->layout = shared_as<PipelineLayoutImpl>(descriptor.layout);
  StageSetup stage;
  if (auto problem = setup_stage(d.get(), descriptor.module, descriptor.entry_point, descriptor.constants, ShaderStage::Compute,
                                 stage, who)) {
    return fail(*problem);
  }
  VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  info.stage = stage.info;
  info.layout = pipeline->layout->layout;
  std::vector<std::shared_ptr<const void>> keep;
  PipelineKey key('C');
  key.add_layout(*pipeline->layout, keep);
  key.add_stage(stage, keep);
  pipeline->core = cached_pipeline(*d, key, std::move(keep), [&] {
    VkPipeline made = VK_NULL_HANDLE;
    if (vkCreateComputePipelines(d->device, d->pipeline_cache, 1, &info, nullptr, &made) != VK_SUCCESS) return VkPipeline{};
    d->name_object(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<std::uint64_t>(made), descriptor.label);
    return made;
  });
  if (!pipeline->core) return fail(fmt::format("{} could not be created by the driver", who));
  pipeline->pipeline = pipeline->core->pipeline;
  return ComputePipeline(pipeline);
}

}  // namespace tamarack::render::gpu
