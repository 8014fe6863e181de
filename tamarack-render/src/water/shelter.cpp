#include "tamarack/render/water/shelter.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>
#include <utility>

#include "tamarack/common/invariant.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/common/named_thread.hpp"

namespace tamarack::render::water {
namespace {

constexpr std::string_view kShelterLogTarget = "tamarack_render::water::shelter";
constexpr float kShelterMaxFetch = 256.0f;
constexpr std::uint64_t kShelterVerticesPerBand = 1500;
constexpr std::uint64_t kShelterMaxBands = 4;

float shelter_meters_per_cell(float meters_per_cell) {
  if (!std::isfinite(meters_per_cell)) return 1.589f;
  return std::max(meters_per_cell, 0.1f);
}

std::uint64_t shelter_band_count(std::uint64_t water_vertices) {
  const std::uint64_t processors = std::max<std::uint64_t>(std::thread::hardware_concurrency(), 1);
  const std::uint64_t by_work =
      water_vertices == 0 ? 1 : (water_vertices + kShelterVerticesPerBand - 1) / kShelterVerticesPerBand;
  return std::min({processors, by_work, kShelterMaxBands});
}

}  // namespace

void fetch_band_worker(std::uint64_t first_row, std::span<float> out, const ShelterFetchGrid& grid,
                       std::span<const FetchDirection> directions, std::uint64_t max_steps, float open_fetch) {
  if (grid.width == 0) common::broken_invariant("chunk size must be non-zero");
  const std::uint64_t rows = out.size() / grid.width;
  for (const auto& direction : directions) {
    if (direction.offsets.size() < 2 || direction.offsets.size() <= max_steps) {
      common::broken_invariant("fetch direction shorter than its march");
    }
  }
  for (std::uint64_t k = 0; k < rows; ++k) {
    const std::uint64_t r = first_row + k;
    for (std::uint64_t c = 0; c < grid.width; ++c) {
      const std::uint64_t cell = r * grid.width + c;
      if (cell >= grid.water.size()) common::broken_invariant("fetch band row outside the water mask");
      if (grid.water[cell] == 0) continue;
      const std::uint64_t start = (r + grid.margin) * grid.stride + grid.margin + c;
      float& value = out[k * grid.width + c];
      for (const auto& direction : directions) {
        std::uint64_t i = 1;
        float count = 0.0f;
        for (;;) {
          const std::uint64_t at = start + static_cast<std::uint64_t>(direction.offsets[i]);
          if (at >= grid.land_distance.size()) common::broken_invariant("fetch ray outside the padded grid");
          const std::uint16_t t = grid.land_distance[at];
          if (t == 0) {
            count = static_cast<float>(i - 1);
            break;
          }
          if (t == kShelterOpenWater) {
            count = open_fetch;
            break;
          }
          if (i == max_steps) {
            count = static_cast<float>(i);
            break;
          }
          i = std::min(i + t, max_steps);
        }
        value += count * direction.weight;
      }
    }
  }
}

std::vector<FetchDirection> shelter_ray_cells(std::span<const ShelterRaySample> samples, std::uint64_t steps,
                                              std::uint64_t stride, float scale) {
  const auto floor_i64 = [](double value) -> std::int64_t {
    const double f = std::floor(value);
    if (f != f) return 0;
    if (f >= 9223372036854775807.0) return INT64_MAX;
    if (f <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(f);
  };
  std::vector<FetchDirection> fan;
  fan.reserve(samples.size());
  for (const auto& sample : samples) {
    FetchDirection ray{{}, sample.weight / scale};
    ray.offsets.reserve(steps + 1);
    for (std::uint64_t i = 0; i <= steps; ++i) {
      const double step = static_cast<double>(i);
      ray.offsets.push_back(floor_i64(sample.dx * step + 0.5) +
                            floor_i64(sample.dy * step + 0.5) * static_cast<std::int64_t>(stride));
    }
    fan.push_back(std::move(ray));
  }
  return fan;
}

std::vector<std::uint64_t> split_fetch_bands(std::span<const std::uint8_t> water, std::uint64_t width,
                                             std::uint64_t rows, std::uint64_t bands) {
  bands = std::max<std::uint64_t>(bands, 1);
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < std::min<std::uint64_t>(water.size(), width * rows); ++i) total += water[i] != 0;
  std::vector<std::uint64_t> starts{0};
  std::uint64_t running = 0;
  for (std::uint64_t r = 0; r < rows && starts.size() < bands; ++r) {
    for (std::uint64_t c = 0; c < width; ++c) {
      const std::uint64_t cell = r * width + c;
      running += cell < water.size() && water[cell] != 0;
    }
    while (starts.size() < bands && bands * running >= total * starts.size()) starts.push_back(r + 1);
  }
  while (starts.size() < bands) starts.push_back(rows);
  starts.push_back(rows);
  return starts;
}

ShelterField build_shelter_field(std::span<const view::WaterGridVertex> floor, std::uint64_t width,
                                 std::uint64_t height, float meters_per_cell) {
  ShelterField field;
  field.width = width;
  field.height = height;
  field.meters_per_cell = shelter_meters_per_cell(meters_per_cell);
  field.open_fetch = kShelterMaxFetch / field.meters_per_cell;
  const std::uint64_t count = width * height;
  field.water.assign(count, 0);
  std::vector<std::uint8_t> dry(count, 1);
  for (std::uint64_t i = 0; i < std::min<std::uint64_t>(count, floor.size()); ++i) {
    if (floor[i].wet > 0.5f && floor[i].water > floor[i].floor) {
      field.water[i] = 1;
      dry[i] = 0;
    }
  }
  const auto w32 = static_cast<std::uint32_t>(width);
  const auto h32 = static_cast<std::uint32_t>(height);
  const auto chamfer = view::chamfer_distance(dry, w32, h32);
  const auto squared = view::squared_distance_transform(dry, w32, h32);
  field.isotropic_fetch.resize(count);
  std::vector<std::uint16_t> safe(count, 0);
  for (std::uint64_t i = 0; i < count; ++i) {
    field.isotropic_fetch[i] =
        std::min(static_cast<float>(chamfer[i]) / 3.0f * field.meters_per_cell, kShelterMaxFetch);
    if (field.water[i] != 0) {
      const double step = std::ceil(std::sqrt(squared[i]) + 1.0 - std::numbers::sqrt2) - 1.0;
      safe[i] = static_cast<std::uint16_t>(std::clamp(step, 1.0, 4096.0));
    }
  }
  const double reach = std::ceil(std::max(static_cast<double>(field.open_fetch), 1.0));
  const double diagonal = std::ceil(std::hypot(static_cast<double>(width), static_cast<double>(height))) + 1.0;
  field.march_limit = static_cast<std::uint64_t>(std::min(reach, diagonal));
  const std::uint64_t pad = field.march_limit + 1;
  const std::uint64_t stride = width + 2 * pad;
  field.steps.assign(stride * (height + 2 * pad), kShelterOpenWater);
  for (std::uint64_t r = 0; r < height; ++r) {
    std::copy_n(safe.begin() + static_cast<std::ptrdiff_t>(r * width), width,
                field.steps.begin() + static_cast<std::ptrdiff_t>((r + pad) * stride + pad));
  }
  return field;
}

struct FetchBandCrew::Crew {
  std::mutex mutex;
  std::condition_variable wake;  // the threads wait here for a run or the end
  std::condition_variable done;  // the caller waits here for the crew's bands
  std::uint64_t runs = 0;        // runs handed out so far
  const std::function<void(std::size_t)>* band = nullptr;
  std::size_t bands = 0;         // this run: thread i takes band i for i below it
  std::size_t pending = 0;
  bool failed = false;
  bool ending = false;
  std::vector<std::thread> threads;
};

FetchBandCrew::FetchBandCrew() : crew_(std::make_unique<Crew>()) {}

FetchBandCrew::~FetchBandCrew() {
  {
    const std::lock_guard lock(crew_->mutex);
    crew_->ending = true;
  }
  crew_->wake.notify_all();
  for (auto& thread : crew_->threads) thread.join();
}

std::size_t FetchBandCrew::threads() const { return crew_->threads.size(); }

void FetchBandCrew::run(std::size_t count, const std::function<void(std::size_t)>& band) {
  if (count == 0) return;
  Crew& c = *crew_;
  while (c.threads.size() + 1 < count) {
    // Only this caller hands out runs, so the count read here is the one the thread waits past.
    const std::uint64_t seen = c.runs;
    auto thread = common::start_named_thread("water-band", [&c, index = c.threads.size(), seen] {
      std::uint64_t last = seen;
      for (;;) {
        std::unique_lock lock(c.mutex);
        c.wake.wait(lock, [&] { return c.ending || c.runs != last; });
        if (c.ending) return;
        last = c.runs;
        if (index >= c.bands) continue;
        const auto* work = c.band;
        lock.unlock();
        bool ok = false;
        const auto finish = [&] {
          const std::lock_guard relock(c.mutex);
          c.failed = c.failed || !ok;
          if (--c.pending == 0) c.done.notify_one();
        };
        try {
          (*work)(index);
          ok = true;
        } catch (...) {
          finish();
          throw;  // the panic ends this thread; the caller stops the program
        }
        finish();
      }
    });
    if (!thread) break;  // no more threads: the rest runs on the caller
    c.threads.push_back(std::move(*thread));
  }
  const std::size_t on_crew = std::min(count - 1, c.threads.size());
  {
    const std::lock_guard lock(c.mutex);
    c.band = &band;
    c.bands = on_crew;
    c.pending = on_crew;
    c.failed = false;
    ++c.runs;
  }
  c.wake.notify_all();
  std::exception_ptr own;
  try {
    for (std::size_t b = on_crew; b < count; ++b) band(b);
  } catch (...) {
    own = std::current_exception();  // rethrown once the crew no longer reads `band`
  }
  bool failed = false;
  {
    std::unique_lock lock(c.mutex);
    c.done.wait(lock, [&] { return c.pending == 0; });
    failed = c.failed;
    c.band = nullptr;
  }
  if (own) std::rethrow_exception(own);
  if (failed) common::broken_invariant("a scoped thread panicked");
}

std::vector<std::uint8_t> compute_shelter_fetch(const ShelterField& field, std::span<const std::uint8_t> coverage,
                                                const ShelterRequest& request, FetchBandCrew* crew) {
  const auto start = std::chrono::steady_clock::now();
  const std::uint64_t g = field.march_limit;
  const std::uint64_t stride = field.width + 2 * g + 2;
  constexpr std::array<double, 5> kDegrees{-20.0, -10.0, 0.0, 10.0, 20.0};
  constexpr std::array<float, 5> kWeights{0.8847319f, 0.96996f, 1.0f, 0.96996f, 0.8847319f};
  std::array<ShelterRaySample, kDegrees.size()> samples{};
  for (std::size_t d = 0; d < samples.size(); ++d) {
    const double phi = request.wind_direction + kDegrees[d] * std::numbers::pi / 180.0;
    samples[d] = {std::cos(phi), -std::sin(phi), kWeights[d]};  // against the wind
  }
  const auto fan = shelter_ray_cells(samples, g, stride, 4.709384f);
  const std::uint64_t count = field.width * field.height;
  std::vector<float> sums(count, 0.0f);
  if (count != 0) {
    const ShelterFetchGrid grid{field.width, g + 1, stride, field.water, field.steps};
    std::uint64_t water_vertices = 0;
    for (const auto byte : field.water) water_vertices += byte != 0;
    const auto starts = split_fetch_bands(field.water, field.width, field.height, shelter_band_count(water_vertices));
    const auto band = [&](std::size_t b) {
      std::span<float> out(sums.data() + starts[b] * field.width, (starts[b + 1] - starts[b]) * field.width);
      fetch_band_worker(starts[b], out, grid, fan, g, field.open_fetch);
    };
    // Without the owner's crew the threads live for this computation only.
    FetchBandCrew scoped;
    (crew != nullptr ? *crew : scoped).run(starts.size() - 1, band);
  }

  const double p = request.directional;
  std::vector<std::uint8_t> texels(count * 4, 0);
  std::array<std::uint64_t, 6> histogram{};
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint8_t r = 0;
    if (field.water[i] != 0) {
      const double fetch = (1.0 - p) * field.isotropic_fetch[i] + p * (sums[i] + 0.5) * field.meters_per_cell;
      const double encoded =
          std::round(std::log2(std::min(fetch, static_cast<double>(kShelterMaxFetch)) + 1.0) * 0.12491217 * 255.0);
      r = static_cast<std::uint8_t>(std::clamp(encoded, 0.0, 255.0));
      const double decoded = std::exp2(8.005625 * r / 255.0) - 1.0;
      const std::size_t bucket = decoded < 1.0 ? 0 : decoded < 3.0 ? 1 : decoded < 10.0 ? 2 : decoded < 30.0 ? 3
                                                 : decoded < 100.0 ? 4 : 5;
      ++histogram[bucket];
    }
    texels[i * 4] = r;
    texels[i * 4 + 1] = i < coverage.size() ? coverage[i] : 0;
    texels[i * 4 + 3] = 255;
  }
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  common::log::debug(kShelterLogTarget, "water shelter: fetch recomputed in {:.3f} ms", took.count());
  if (request.generation == 1) {
    common::log::info(kShelterLogTarget,
                      "--water enhanced shelter: water vertices by fetch <1 m {}, 1-3 m {}, 3-10 m {}, 10-30 m {}, "
                      "30-100 m {}, 100-256 m {}",
                      histogram[0], histogram[1], histogram[2], histogram[3], histogram[4], histogram[5]);
  }
  return texels;
}

void run_shelter_worker(common::ChannelReceiver<ShelterRequest> requests, common::ChannelSender<ShelterResult> results,
                        ShelterField field, std::vector<std::uint8_t> coverage) {
  FetchBandCrew crew;  // the band threads live as long as this worker
  while (auto request = requests.receive()) {
    ShelterRequest held = *request;
    while (auto newer = requests.try_receive()) held = *newer;  // only the newest is answered
    ShelterResult result{held.generation, compute_shelter_fetch(field, coverage, held, &crew)};
    if (!results.send(std::move(result))) return;
  }
}

namespace {

void upload_fetch(WaterShelterState& state, gpu::Queue& queue, std::span<const std::uint8_t> texels,
                  std::uint64_t counter) {
  queue.write_texture({state.fetch}, texels, {0, std::uint32_t{state.width} * 4, state.height},
                      {state.width, state.height, 1});
  state.uploaded = counter;
}

std::int64_t saturating_round(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

WaterShelterState shelter_state(gpu::Texture fetch, const ShelterField& field) {
  WaterShelterState state;
  state.fetch = std::move(fetch);
  state.width = static_cast<std::uint32_t>(field.width);
  state.height = static_cast<std::uint32_t>(field.height);
  return state;
}

}  // namespace

WaterShelterState start_shelter_in_line(gpu::Texture fetch, ShelterField field, std::vector<std::uint8_t> coverage) {
  WaterShelterState state = shelter_state(std::move(fetch), field);
  state.field = std::move(field);
  state.coverage = std::move(coverage);
  return state;
}

WaterShelterState start_shelter_worker(gpu::Texture fetch, ShelterField field, std::vector<std::uint8_t> coverage) {
  auto [request_sender, request_receiver] = common::make_channel<ShelterRequest>();
  auto [result_sender, result_receiver] = common::make_channel<ShelterResult>();
  // The thread body must be copyable; the move-only channels and the field ride in one shared box.
  struct Box {
    common::ChannelReceiver<ShelterRequest> requests;
    common::ChannelSender<ShelterResult> results;
    ShelterField field;
    std::vector<std::uint8_t> coverage;
  };
  auto box = std::make_shared<Box>(Box{std::move(request_receiver), std::move(result_sender), field, coverage});
  auto thread = common::start_named_thread("water-shelter", [box] {
    run_shelter_worker(std::move(box->requests), std::move(box->results), std::move(box->field),
                       std::move(box->coverage));
  });
  if (!thread) return start_shelter_in_line(std::move(fetch), std::move(field), std::move(coverage));
  thread->detach();
  WaterShelterState state = shelter_state(std::move(fetch), field);
  state.worker = true;
  state.requests = std::move(request_sender);
  state.results = std::move(result_receiver);
  return state;
}

std::array<std::int64_t, 2> shelter_request_key(double wind_direction, double directional) {
  return {saturating_round(wind_direction * (180.0 / std::numbers::pi) / 10.0), saturating_round(20.0 * directional)};
}

void update_water_shelter(WaterShelterState& state, gpu::Queue& queue, double wind_direction, double directional) {
  take_shelter_results(state, queue, false);
  const auto key = shelter_request_key(wind_direction, directional);
  if (state.requested && key == state.key) return;
  state.requested = true;
  state.key = key;
  ++state.request_counter;
  const ShelterRequest request{state.request_counter, wind_direction, directional};
  if (state.worker) {
    // A closed channel means the worker has gone; the last texels stay.
    state.requests.send(request);
    return;
  }
  const auto texels = compute_shelter_fetch(state.field, state.coverage, request);
  upload_fetch(state, queue, texels, request.generation);
}

void take_shelter_results(WaterShelterState& state, gpu::Queue& queue, bool wait) {
  if (!state.worker) return;
  std::optional<ShelterResult> newest;
  while (auto result = state.results.try_receive()) newest = std::move(*result);
  const auto got = [&] { return newest ? newest->generation : state.uploaded; };
  while (wait && got() < state.request_counter) {
    auto result = state.results.receive();
    if (!result) break;
    newest = std::move(*result);
  }
  if (newest) upload_fetch(state, queue, newest->texels, newest->generation);
}

}  // namespace tamarack::render::water
