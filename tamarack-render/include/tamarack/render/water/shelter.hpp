#pragma once
// The fetch of the enhanced water: for every water vertex, how much open water lies upwind (five
// rays around the wind, marched over a padded grid of safe steps) blended with the distance to the
// nearest shore, as the r channel of the "Water Fetch" texels; the band split of the march and the
// "water-shelter" worker's body.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "tamarack/common/channel.hpp"
#include "tamarack/render/gpu/objects.hpp"
#include "tamarack/view/water/grid.hpp"

namespace tamarack::render::water {

// What every band of the march reads.
struct ShelterFetchGrid {
  std::uint64_t width = 0;   // vertices per row of the output; never 0
  std::uint64_t margin = 0;  // padding on every side: the longest march plus one
  std::uint64_t stride = 0;  // width + 2 × margin
  std::span<const std::uint8_t> water;           // one byte per output vertex, non-zero on water
  std::span<const std::uint16_t> land_distance;  // the padded grid: 0 dry, 0xffff open, else a safe step
};

// One ray of the fan: the padded-grid offset of each step 0..max_steps, and its share of the sum.
struct FetchDirection {
  std::vector<std::int64_t> offsets;
  float weight = 0.0f;
};

inline constexpr std::uint16_t kShelterOpenWater = 0xffff;

// Adds the weighted step counts of every water vertex of the band's whole rows into `out`
// (first_row's row first); a trailing part shorter than a row is left alone.
void fetch_band_worker(std::uint64_t first_row, std::span<float> out, const ShelterFetchGrid& grid,
                       std::span<const FetchDirection> directions, std::uint64_t max_steps, float open_fetch);

// A direction sample of the fan: unit step (dx, dy) in columns and rows, and its weight.
struct ShelterRaySample {
  double dx = 0.0;
  double dy = 0.0;
  float weight = 0.0f;
};

// Each sample to the padded-grid offsets of steps 0..steps (⌊dx·i + 0.5⌋ + ⌊dy·i + 0.5⌋ × stride,
// NaN counting as 0) and its weight divided by `scale`.
std::vector<FetchDirection> shelter_ray_cells(std::span<const ShelterRaySample> samples, std::uint64_t steps,
                                              std::uint64_t stride, float scale);

// The first row of each of `bands` bands holding about the same number of water vertices, then
// `rows` (bands + 1 entries).
std::vector<std::uint64_t> split_fetch_bands(std::span<const std::uint8_t> water, std::uint64_t width,
                                             std::uint64_t rows, std::uint64_t bands);

// Band threads kept for the life of their owner (the "water-shelter" worker), so that each
// request's march does not pay for starting threads, which costs milliseconds on a busy machine.
// Threads are started on demand, as many as a run asks for and the system grants.
class FetchBandCrew {
 public:
  FetchBandCrew();
  ~FetchBandCrew();  // ends and joins the threads
  FetchBandCrew(const FetchBandCrew&) = delete;
  FetchBandCrew& operator=(const FetchBandCrew&) = delete;

  // Runs band(0) … band(count − 1) and returns once all have ended: all but the last on the crew's
  // threads (those it could not start on the caller), the last on the caller. A band that fails
  // stops the program with "a scoped thread panicked" once every band has ended.
  void run(std::size_t count, const std::function<void(std::size_t)>& band);

  std::size_t threads() const;

 private:
  struct Crew;
  std::unique_ptr<Crew> crew_;
};

struct ShelterField {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::uint8_t> water;  // 1 on a water vertex
  std::vector<float> isotropic_fetch;  // metres to the nearest dry vertex, at most 256
  std::vector<std::uint16_t> steps;    // (width + 2g + 2) × (height + 2g + 2), vertices at (g + 1, g + 1)
  std::uint64_t march_limit = 0;       // g
  float meters_per_cell = 0.0f;        // raised to at least 0.1; 1.589 when not finite
  float open_fetch = 0.0f;             // 256 m in steps
};

struct ShelterRequest {
  std::uint64_t generation = 0;
  double wind_direction = 0.0;  // radians, render space
  double directional = 0.0;     // 0..1: wind presence
};

struct ShelterResult {
  std::uint64_t generation = 0;
  std::vector<std::uint8_t> texels;  // RGBA8 per vertex, row-major
};

// A vertex is water when its wet flag is above 0.5 and its water level above its bed; vertices
// past the list are dry.
ShelterField build_shelter_field(std::span<const view::WaterGridVertex> floor, std::uint64_t width,
                                 std::uint64_t height, float meters_per_cell);

// The fetch texels for one request; `coverage` is one g-channel code per vertex (0 past its end).
// The march runs on up to four bands, all but the last on the crew's threads, or on scoped
// threads without a crew.
std::vector<std::uint8_t> compute_shelter_fetch(const ShelterField& field, std::span<const std::uint8_t> coverage,
                                                const ShelterRequest& request, FetchBandCrew* crew = nullptr);

// The "water-shelter" thread's body: answers only the newest of the requests waiting, naming its
// generation; ends when the request channel closes or a result cannot be delivered.
void run_shelter_worker(common::ChannelReceiver<ShelterRequest> requests,
                        common::ChannelSender<ShelterResult> results, ShelterField field,
                        std::vector<std::uint8_t> coverage);

// The shelter of one `WaterShading`: the "Water Fetch" texture, the last request key (the wind
// angle in 10-degree steps, its presence in twentieths), the request counter and the counter of
// the texels uploaded last; and either the worker's two channels or, when its thread could not
// start, the field and coverage codes to compute in line.
struct WaterShelterState {
  gpu::Texture fetch;
  std::uint32_t width = 0;   // vertices
  std::uint32_t height = 0;
  bool requested = false;
  std::array<std::int64_t, 2> key{};
  std::uint64_t request_counter = 0;
  std::uint64_t uploaded = 0;
  bool worker = false;
  common::ChannelSender<ShelterRequest> requests;
  common::ChannelReceiver<ShelterResult> results;
  ShelterField field;                 // in line only
  std::vector<std::uint8_t> coverage;  // in line only
};

// Starts the detached "water-shelter" thread with its own copies of the field and the codes;
// falls back to `start_shelter_in_line` when the thread cannot start. Dropping the state closes
// the requests, which ends the thread after its current computation.
WaterShelterState start_shelter_worker(gpu::Texture fetch, ShelterField field, std::vector<std::uint8_t> coverage);
WaterShelterState start_shelter_in_line(gpu::Texture fetch, ShelterField field, std::vector<std::uint8_t> coverage);

// The request key of a wind angle (radians) and presence: round(degrees / 10), round(20 · p),
// saturating, NaN giving 0.
std::array<std::int64_t, 2> shelter_request_key(double wind_direction, double directional);

// Uploads what the worker answered, then asks again when the key moved (always the first time):
// through the worker, or computed and uploaded at once in line.
void update_water_shelter(WaterShelterState& state, gpu::Queue& queue, double wind_direction, double directional);

// Uploads the newest result waiting; with `wait`, first blocks until the answer to the latest
// request arrives or the worker's channel closes. Nothing in line.
void take_shelter_results(WaterShelterState& state, gpu::Queue& queue, bool wait);

}  // namespace tamarack::render::water
