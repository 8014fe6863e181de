#pragma once
// Shared set-up of the GPU tests: one instance and one device per test process, made when the
// first GPU test runs, on the system's Vulkan device (lavapipe on the build machines) with the
// validation layer and its synchronisation checks on. Making a device costs more than most
// tests, so tests share it unless what they test is the device itself (its loss, lowered
// limits, objects of another device): those make their own with `make_device`. Any validation
// message, and any layer error nobody caught in a scope, fails the test that caused it.

#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/render/gpu/readback.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace tamarack::render::gpu::testing {

struct GpuEnvironment {
  std::mutex mutex;
  std::vector<std::string> messages;  // validation-layer messages and uncaptured errors
  Instance instance;
  Adapter adapter;
  Device device;
  std::string failure;

  static GpuEnvironment& get() {
    static GpuEnvironment* env = [] {
      auto* e = new GpuEnvironment();
      InstanceDescriptor d;
      d.validation = true;
      d.on_validation_message = [e](std::string_view m) {
        std::lock_guard lock(e->mutex);
        e->messages.emplace_back(m);
      };
      auto instance = Instance::create(d);
      if (!instance) {
        e->failure = instance.error().message();
        return e;
      }
      e->instance = *instance;
      auto adapter = e->instance.request_adapter();
      if (!adapter) {
        e->failure = adapter.error().message();
        return e;
      }
      e->adapter = *adapter;
      auto device = e->make_device({"Test Device"});
      if (!device) {
        e->failure = device.error().message();
        return e;
      }
      e->device = *device;
      return e;
    }();
    return *env;
  }

  std::vector<std::string> take_messages() {
    std::lock_guard lock(mutex);
    return std::exchange(messages, {});
  }

  // A device of its own, whose uncaught errors fail the test like the shared device's.
  RenderResult<Device> make_device(const DeviceDescriptor& descriptor) {
    auto made = adapter.request_device(descriptor);
    if (made) {
      made->set_uncaptured_error_callback([this](const Error& error) {
        std::lock_guard lock(mutex);
        messages.push_back("uncaptured: " + error.message);
      });
    }
    return made;
  }

  // After a test lost the shared device by mistake, the next test gets a new one.
  void renew_device_if_lost() {
    if (!device || !device.is_lost()) return;
    auto fresh = make_device({"Test Device"});
    if (fresh) device = *fresh;
  }
};

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& env = GpuEnvironment::get();
    ASSERT_TRUE(env.failure.empty()) << env.failure;
    env.take_messages();
    device = env.device;
    queue = device.queue();
  }

  void TearDown() override {
    if (!device) return;
    device.poll(true);
    for (const auto& m : GpuEnvironment::get().take_messages()) ADD_FAILURE() << m;
    if (device.is_lost()) {
      ADD_FAILURE() << "the test lost the shared device; tests of device loss make their own with make_device";
      GpuEnvironment::get().renew_device_if_lost();
    }
  }

  Texture target(std::uint32_t width, std::uint32_t height, TextureFormat format = TextureFormat::Rgba8Unorm,
                 std::string label = "Target") {
    return device.create_texture({std::move(label), {width, height, 1}, 1, 1, format,
                                  TextureUsage::RenderAttachment | TextureUsage::CopySrc | TextureUsage::TextureBinding});
  }

  std::vector<std::uint8_t> pixels(const Texture& texture) {
    auto bytes = read_texture(device, {texture}, texture.size());
    EXPECT_TRUE(bytes.has_value()) << bytes.error();
    return bytes ? *bytes : std::vector<std::uint8_t>{};
  }

  // RGBA of one pixel of an 8-bit RGBA read-back.
  static std::array<int, 4> at(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x,
                               std::uint32_t y) {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    if (i + 3 >= rgba.size()) return {-1, -1, -1, -1};
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }

  static bool near(std::array<int, 4> got, std::array<int, 4> want, int tolerance = 1) {
    for (int i = 0; i < 4; ++i) {
      if (std::abs(got[i] - want[i]) > tolerance) return false;
    }
    return true;
  }

  template <typename T>
  Buffer buffer_with(const std::vector<T>& values, BufferUsage usage, std::string label = "Data") {
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return device.create_buffer_init({std::move(label), 0, usage}, bytes);
  }

  // The message of the first error the body raises, or "" when it raises none.
  template <typename F>
  std::string error_of(F&& body) {
    device.push_error_scope(ErrorFilter::Validation);
    body();
    auto error = device.pop_error_scope();
    return error ? error->message : std::string();
  }

  Device device;
  Queue queue;
};

}  // namespace tamarack::render::gpu::testing
