// Speed of the GPU layer against the same work written directly in Vulkan and against memcpy,
// each measured in the same run and reported as a ratio.
//
// Targets:
//  - BM_DrawsWithGroupSwitch: a frame of 10,000 draws, each with its own bind group switch,
//    recorded, submitted and waited for through the layer costs at most 1.2x the same frame
//    written directly in Vulkan. Both render 1x1 targets so that the CPU cost of recording,
//    not rasterisation, is what they measure. The counters give the calling thread's time to
//    record and submit (`layer_over_vulkan`); the software GPU's threads make that time noisy,
//    so for repeatable figures count instructions of whole frames instead:
//      valgrind --tool=callgrind --callgrind-out-file=draws.out tamarack-render-bench
//        --benchmark_filter=DrawsWithGroupSwitch --benchmark_min_time=0.001   (one command line)
//      callgrind_annotate --inclusive=yes draws.out | grep -E "layer_frame|vulkan_frame"
//    and divide the two inclusive counts (each frame function runs equally often).
//  - BM_WriteBuffer: queue.write_buffer of 64 KiB, 1 MiB and 16 MiB against memcpy of the
//    same bytes into memory already touched; the 1 MiB write reaches at least 0.8x the memcpy
//    rate (counter `write_over_memcpy`). The submission that carries the copy to the GPU is
//    not timed: it runs on the GPU's time.

#include "tamarack/render/gpu/objects.hpp"

#include "fullscreen_vert.h"
#include "uniform_color_frag.h"

#include <benchmark/benchmark.h>
#include <vulkan/vulkan.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace {

using namespace tamarack::render::gpu;

constexpr int kDraws = 10000;
constexpr int kGroups = 16;

struct LayerSetup {
  Instance instance;
  Device device;
  Queue queue;
  Texture target;
  TextureView view;
  RenderPipeline pipeline;
  std::vector<BindGroup> groups;

  LayerSetup() {
    instance = *Instance::create();
    device = *instance.request_adapter()->request_device({"Bench Device"});
    queue = device.queue();
    target = device.create_texture({"Bench Target", {1, 1, 1}, 1, 1, TextureFormat::Rgba8Unorm, TextureUsage::RenderAttachment});
    view = target.create_view();
    BindGroupLayout layout =
        device.create_bind_group_layout({"Bench Layout", {BindGroupLayoutEntry::uniform(0, ShaderStage::Fragment)}});
    ShaderModule module = device.create_shader_module({"Bench Shader", {fullscreen_vert, uniform_color_frag}, {}});
    RenderPipelineDescriptor d;
    d.label = "Bench Pipeline";
    d.layout = device.create_pipeline_layout({"Bench Pipeline Layout", {layout}});
    d.vertex = {module, "vs_fullscreen", {}, {}};
    d.fragment = FragmentState{module, "fs_uniform_color", {}, {ColorTargetState{TextureFormat::Rgba8Unorm}}};
    pipeline = device.create_render_pipeline(d);
    Buffer colors = device.create_buffer({"Bench Colors", 256 * kGroups, BufferUsage::Uniform | BufferUsage::CopyDst});
    for (int i = 0; i < kGroups; ++i) {
      groups.push_back(device.create_bind_group(
          {"Bench Group", layout, {{0, BufferBinding{colors, static_cast<std::uint64_t>(i) * 256, 16}}}}));
    }
  }
};

LayerSetup& layer_setup() {
  static LayerSetup setup;
  return setup;
}

// CPU time of the calling thread: the draws' cost to the recording thread, without the time
// the software GPU's own threads spend rasterising.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One frame through the layer: record, submit, wait. Gives the thread time of recording and
// submitting, which waits for nothing.
[[gnu::always_inline]] inline double record_layer_frame(LayerSetup& s) {
  const double start = thread_seconds();
  CommandEncoder encoder = s.device.create_command_encoder("Bench");
  RenderPassEncoder pass = encoder.begin_render_pass({"Bench Pass", {RenderPassColorAttachment{s.view}}, {}});
  pass.set_pipeline(s.pipeline);
  for (int i = 0; i < kDraws; ++i) {
    pass.set_bind_group(0, s.groups[static_cast<std::size_t>(i % kGroups)]);
    pass.draw(3);
  }
  pass.end();
  s.queue.submit(encoder.finish());
  const double spent = thread_seconds() - start;
  s.device.poll(true);  // waits; the driver then frees the frame's commands
  return spent;
}

// The measured frames and the warm-up frames are separate functions, so that an instruction
// count of `layer_frame` holds only frames after the caches and command storage have grown.
[[gnu::noinline]] double layer_frame(LayerSetup& s) { return record_layer_frame(s); }
[[gnu::noinline]] void warm_up_layer(LayerSetup& s) {
  for (int i = 0; i < 2; ++i) record_layer_frame(s);
}

// The same frame written directly against Vulkan 1.3.
struct VulkanSetup {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  VkImage image = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  std::vector<VkDescriptorSet> sets;
  VkCommandPool command_pool = VK_NULL_HANDLE;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;

  static void check(VkResult r) {
    if (r != VK_SUCCESS) throw std::runtime_error("Vulkan call failed");
  }

  VkDeviceMemory bind(VkMemoryRequirements req) {
    VkPhysicalDeviceMemoryProperties props{};
    vkGetPhysicalDeviceMemoryProperties(physical, &props);
    std::uint32_t type = 0;
    while (type < props.memoryTypeCount && !(req.memoryTypeBits & (1u << type))) ++type;
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, req.size, type};
    VkDeviceMemory memory = VK_NULL_HANDLE;
    check(vkAllocateMemory(device, &info, nullptr, &memory));
    return memory;
  }

  VulkanSetup() {
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo ii{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ii.pApplicationInfo = &app;
    check(vkCreateInstance(&ii, nullptr, &instance));
    std::uint32_t count = 1;
    vkEnumeratePhysicalDevices(instance, &count, &physical);
    VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    v13.dynamicRendering = VK_TRUE;
    v13.synchronization2 = VK_TRUE;
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo qi{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO, nullptr, 0, 0, 1, &priority};
    VkDeviceCreateInfo di{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    di.pNext = &v13;
    di.queueCreateInfoCount = 1;
    di.pQueueCreateInfos = &qi;
    check(vkCreateDevice(physical, &di, nullptr, &device));
    vkGetDeviceQueue(device, 0, 0, &queue);

    VkImageCreateInfo ici{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ici.imageType = VK_IMAGE_TYPE_2D;
    ici.format = VK_FORMAT_R8G8B8A8_UNORM;
    ici.extent = {1, 1, 1};
    ici.mipLevels = ici.arrayLayers = 1;
    ici.samples = VK_SAMPLE_COUNT_1_BIT;
    ici.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    check(vkCreateImage(device, &ici, nullptr, &image));
    VkMemoryRequirements req{};
    vkGetImageMemoryRequirements(device, image, &req);
    vkBindImageMemory(device, image, bind(req), 0);
    VkImageViewCreateInfo vci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vci.image = image;
    vci.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vci.format = ici.format;
    vci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    check(vkCreateImageView(device, &vci, nullptr, &view));

    VkBufferCreateInfo bci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bci.size = 256 * kGroups;
    bci.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    check(vkCreateBuffer(device, &bci, nullptr, &buffer));
    vkGetBufferMemoryRequirements(device, buffer, &req);
    vkBindBufferMemory(device, buffer, bind(req), 0);

    VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo sli{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO, nullptr, 0, 1, &binding};
    check(vkCreateDescriptorSetLayout(device, &sli, nullptr, &set_layout));
    VkPipelineLayoutCreateInfo pli{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pli.setLayoutCount = 1;
    pli.pSetLayouts = &set_layout;
    check(vkCreatePipelineLayout(device, &pli, nullptr, &layout));
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kGroups};
    VkDescriptorPoolCreateInfo dpi{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO, nullptr, 0, kGroups, 1, &size};
    check(vkCreateDescriptorPool(device, &dpi, nullptr, &pool));
    sets.resize(kGroups);
    std::vector<VkDescriptorSetLayout> layouts(kGroups, set_layout);
    VkDescriptorSetAllocateInfo dai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO, nullptr, pool, kGroups, layouts.data()};
    check(vkAllocateDescriptorSets(device, &dai, sets.data()));
    for (int i = 0; i < kGroups; ++i) {
      VkDescriptorBufferInfo info{buffer, static_cast<VkDeviceSize>(i) * 256, 16};
      VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
      w.dstSet = sets[static_cast<std::size_t>(i)];
      w.descriptorCount = 1;
      w.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
      w.pBufferInfo = &info;
      vkUpdateDescriptorSets(device, 1, &w, 0, nullptr);
    }

    auto shader = [&](std::span<const std::uint32_t> code) {
      VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO, nullptr, 0, code.size_bytes(), code.data()};
      VkShaderModule m = VK_NULL_HANDLE;
      check(vkCreateShaderModule(device, &info, nullptr, &m));
      return m;
    };
    VkPipelineShaderStageCreateInfo stages[2] = {
        {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT, shader(fullscreen_vert), "vs_fullscreen", nullptr},
        {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT, shader(uniform_color_frag), "fs_uniform_color", nullptr}};
    VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    vp.viewportCount = vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState blend{};
    blend.colorWriteMask = 0xF;
    VkPipelineColorBlendStateCreateInfo cb_state{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    cb_state.attachmentCount = 1;
    cb_state.pAttachments = &blend;
    const VkDynamicState dyn[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO, nullptr, 0, 2, dyn};
    const VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
    VkPipelineRenderingCreateInfo ri{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    ri.colorAttachmentCount = 1;
    ri.pColorAttachmentFormats = &format;
    VkGraphicsPipelineCreateInfo gi{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    gi.pNext = &ri;
    gi.stageCount = 2;
    gi.pStages = stages;
    gi.pVertexInputState = &vi;
    gi.pInputAssemblyState = &ia;
    gi.pViewportState = &vp;
    gi.pRasterizationState = &rs;
    gi.pMultisampleState = &ms;
    gi.pColorBlendState = &cb_state;
    gi.pDynamicState = &ds;
    gi.layout = layout;
    check(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &gi, nullptr, &pipeline));

    VkCommandPoolCreateInfo cpi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr, VK_COMMAND_POOL_CREATE_TRANSIENT_BIT, 0};
    check(vkCreateCommandPool(device, &cpi, nullptr, &command_pool));
    VkCommandBufferAllocateInfo cai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, command_pool,
                                    VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1};
    check(vkAllocateCommandBuffers(device, &cai, &cb));
    VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    check(vkCreateFence(device, &fi, nullptr, &fence));
  }

  [[gnu::always_inline]] double frame() {
    const double start = thread_seconds();
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &begin);
    VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.imageMemoryBarrierCount = 1;
    dep.pImageMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(cb, &dep);
    VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    color.imageView = view;
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
    ri.renderArea = {{0, 0}, {1, 1}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &color;
    vkCmdBeginRendering(cb, &ri);
    VkViewport viewport{0, 1, 1, -1, 0, 1};
    VkRect2D scissor{{0, 0}, {1, 1}};
    vkCmdSetViewport(cb, 0, 1, &viewport);
    vkCmdSetScissor(cb, 0, 1, &scissor);
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    for (int i = 0; i < kDraws; ++i) {
      vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &sets[static_cast<std::size_t>(i % kGroups)], 0, nullptr);
      vkCmdDraw(cb, 3, 1, 0, 0);
    }
    vkCmdEndRendering(cb);
    vkEndCommandBuffer(cb);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cb;
    check(vkQueueSubmit(queue, 1, &submit, fence));
    const double spent = thread_seconds() - start;
    vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX);
    vkResetFences(device, 1, &fence);
    vkResetCommandPool(device, command_pool, 0);
    return spent;
  }
};

[[gnu::noinline]] double vulkan_frame(VulkanSetup& s) { return s.frame(); }
[[gnu::noinline]] void warm_up_vulkan(VulkanSetup& s) {
  for (int i = 0; i < 2; ++i) s.frame();
}

using Clock = std::chrono::steady_clock;


void BM_DrawsWithGroupSwitch(benchmark::State& state) {
  LayerSetup& layer = layer_setup();
  static VulkanSetup vulkan;
  warm_up_layer(layer);
  warm_up_vulkan(vulkan);
  double layer_time = 0, vulkan_time = 0;
  for (auto _ : state) {
    layer_time += layer_frame(layer);
    vulkan_time += vulkan_frame(vulkan);
  }
  const double draws = static_cast<double>(state.iterations()) * kDraws;
  state.counters["layer_ns_per_draw"] = layer_time / draws * 1e9;
  state.counters["vulkan_ns_per_draw"] = vulkan_time / draws * 1e9;
  state.counters["layer_over_vulkan"] = layer_time / vulkan_time;
  state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_DrawsWithGroupSwitch)->Unit(benchmark::kMillisecond);

void BM_WriteBuffer(benchmark::State& state) {
  LayerSetup& s = layer_setup();
  const auto size = static_cast<std::size_t>(state.range(0));
  Buffer buffer = s.device.create_buffer({"Upload Target", size, BufferUsage::Vertex | BufferUsage::CopyDst});
  std::vector<std::uint8_t> bytes(size, 7), copy(size, 0);
  Clock::duration write_time{}, memcpy_time{};
  for (auto _ : state) {
    const auto start = Clock::now();
    s.queue.write_buffer(buffer, 0, bytes);
    const auto middle = Clock::now();
    std::memcpy(copy.data(), bytes.data(), size);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    write_time += middle - start;
    memcpy_time += Clock::now() - middle;
    state.PauseTiming();
    s.device.poll(true);
    state.ResumeTiming();
  }
  const double seconds = std::chrono::duration<double>(write_time).count();
  state.counters["write_GBps"] = static_cast<double>(size) * static_cast<double>(state.iterations()) / seconds / 1e9;
  state.counters["write_over_memcpy"] = std::chrono::duration<double>(memcpy_time).count() / seconds;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_WriteBuffer)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
