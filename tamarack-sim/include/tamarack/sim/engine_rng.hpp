#pragma once
// The engine's one random generator: a 32-bit linear congruential generator held in the world.
// Every draw names its call site; the world counts draws per site and in total, and a
// per-thread trace can record (site, state before the draw) so that two runs that part ways
// can be compared pair by pair.

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "tamarack/sim/engine_error.hpp"

namespace tamarack::sim {

// A seed of 0 would make a poor sequence; the engine starts such games from 65005.
inline constexpr std::uint32_t kZeroSeedState = 0xFDED;

constexpr std::uint32_t seeded_rng_state(std::uint32_t seed) noexcept {
  return seed == 0 ? kZeroSeedState : seed;
}

// One step of the generator (modulo 2^32 by unsigned arithmetic).
constexpr std::uint32_t rng_step(std::uint32_t state) noexcept { return state * 1664525u + 1013904223u; }

// Draws per call site, read in numeric site order. Sites are small numbers, so counting is an
// index into a flat array; a site past the array (none exists today) goes to an ordered map.
class DrawCounts {
 public:
  void add(std::uint32_t site) {
    if (site < flat_.size()) {
      ++flat_[site];
    } else {
      add_slow(site);
    }
  }
  void add(std::uint32_t site, std::uint64_t count);

  std::uint64_t count(std::uint32_t site) const noexcept;
  // (site, count) for every site that has drawn, in increasing site order.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> entries() const;
  bool empty() const noexcept;
  // Adds another set of counts (map load's counts joining the world's).
  void merge(const DrawCounts& other);

  friend bool operator==(const DrawCounts& a, const DrawCounts& b) { return a.entries() == b.entries(); }

 private:
  static constexpr std::size_t kFlatSites = 4096;
  void add_slow(std::uint32_t site);

  std::vector<std::uint64_t> flat_;
  std::map<std::uint32_t, std::uint64_t> sparse_;
};

// The handle engine code draws through: the generator state, counts and total of one world.
// Made by whoever runs engine code and passed down; never kept beyond one operation.
class EngineRng {
 public:
  EngineRng(std::uint32_t& state, DrawCounts& counts, std::uint64_t& total) noexcept
      : state_(&state), counts_(&counts), total_(&total) {}

  std::uint32_t state() const noexcept { return *state_; }
  std::uint64_t total() const noexcept { return *total_; }
  const DrawCounts& counts() const noexcept { return *counts_; }

  // Exchanges the generator this handle names with the one given (state, counts and total), so
  // that a run nested inside engine code draws from its caller's generator.
  void exchange_with(std::uint32_t& state, DrawCounts& counts, std::uint64_t& total) noexcept {
    std::swap(*state_, state);
    std::swap(*counts_, counts);
    std::swap(*total_, total);
  }

 private:
  friend std::uint32_t engine_random(EngineRng rng, std::uint32_t site);
  std::uint32_t* state_;
  DrawCounts* counts_;
  std::uint64_t* total_;
};

// One draw, 0..65535: counts the site and the total, traces (site, state before), steps the
// state and returns its high 16 bits. Sites that scale a draw ((b * draw) >> 16) call this and
// scale the result themselves.
std::uint32_t engine_random(EngineRng rng, std::uint32_t site);

// One draw reduced modulo n (a negative n acts as its magnitude). n = 0 gives
// "division by zero in the engine" with the site as its code, and draws nothing.
EngineResult<std::int32_t> engine_random_modulo(EngineRng rng, std::uint32_t site, std::int32_t n);

// A draw source fixed to one site, for routines that take "a random number" as a callable
// (the attack code hands site 92's to the damage modifier).
class SiteRandom {
 public:
  SiteRandom(EngineRng rng, std::uint32_t site) noexcept : rng_(rng), site_(site) {}
  std::uint32_t operator()() { return engine_random(rng_, site_); }

 private:
  EngineRng rng_;
  std::uint32_t site_;
};

inline SiteRandom site92_random(EngineRng rng) noexcept { return SiteRandom(rng, 92); }

// The calling thread's draw trace. It is absent (tracing off) by default.
struct RngTraceEntry {
  std::uint32_t site;
  std::uint32_t state;

  friend bool operator==(const RngTraceEntry&, const RngTraceEntry&) = default;
};

// Appends one pair when the trace is present; call sites that step the generator in place use it.
void rng_trace_push(std::uint32_t site, std::uint32_t state);
bool rng_trace_enabled() noexcept;
// Installs an empty trace when none is present.
void rng_trace_enable();
// Drops the trace (tracing off).
void rng_trace_disable() noexcept;
// Moves every pair out, leaving the trace present and empty (empty result when absent).
std::vector<RngTraceEntry> rng_trace_take();

namespace detail {
struct RngTraceMark {
  bool was_present;
  std::size_t length;
};
RngTraceMark rng_trace_capture_begin();
std::vector<RngTraceEntry> rng_trace_capture_end(RngTraceMark mark);
}  // namespace detail

// Runs `operation` with the trace present and returns the pairs it drew; the trace is left as
// it was found (absent again when it was absent, with its earlier pairs when it was present).
template <typename Operation>
std::vector<RngTraceEntry> rng_trace_capture(Operation&& operation) {
  const detail::RngTraceMark mark = detail::rng_trace_capture_begin();
  std::forward<Operation>(operation)();
  return detail::rng_trace_capture_end(mark);
}

}  // namespace tamarack::sim
