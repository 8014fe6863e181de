#include "tamarack/sim/engine_rng.hpp"

#include <algorithm>
#include <optional>

#include "tamarack/math/wrapping.hpp"

namespace tamarack::sim {
namespace {

// The trace lives in a thread-local holder; the hot path only reads a plain thread-local
// pointer, which is null while tracing is off and once the holder is torn down at thread exit.
thread_local std::vector<RngTraceEntry>* t_trace = nullptr;

struct TraceHolder {
  std::optional<std::vector<RngTraceEntry>> trace;
  ~TraceHolder() { t_trace = nullptr; }
};

TraceHolder& holder() {
  thread_local TraceHolder h;
  return h;
}

}  // namespace

void DrawCounts::add_slow(std::uint32_t site) { add(site, 1); }

void DrawCounts::add(std::uint32_t site, std::uint64_t count) {
  if (site < kFlatSites) {
    if (site >= flat_.size()) {
      // Grow in steps so that the first draws of a world settle the array quickly.
      flat_.resize(std::min<std::size_t>(kFlatSites, std::max<std::size_t>(site + 1, 2 * flat_.size())), 0);
    }
    flat_[site] += count;
  } else {
    sparse_[site] += count;
  }
}

std::uint64_t DrawCounts::count(std::uint32_t site) const noexcept {
  if (site < flat_.size()) return flat_[site];
  const auto it = sparse_.find(site);
  return it == sparse_.end() ? 0 : it->second;
}

std::vector<std::pair<std::uint32_t, std::uint64_t>> DrawCounts::entries() const {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> out;
  for (std::size_t site = 0; site < flat_.size(); ++site) {
    if (flat_[site] != 0) out.emplace_back(static_cast<std::uint32_t>(site), flat_[site]);
  }
  for (const auto& [site, count] : sparse_) {
    if (count != 0) out.emplace_back(site, count);
  }
  return out;
}

bool DrawCounts::empty() const noexcept {
  return std::all_of(flat_.begin(), flat_.end(), [](std::uint64_t c) { return c == 0; }) &&
         std::all_of(sparse_.begin(), sparse_.end(), [](const auto& e) { return e.second == 0; });
}

void DrawCounts::merge(const DrawCounts& other) {
  for (const auto& [site, count] : other.entries()) add(site, count);
}

std::uint32_t engine_random(EngineRng rng, std::uint32_t site) {
  rng.counts_->add(site);
  *rng.total_ += 1;
  const std::uint32_t before = *rng.state_;
  if (t_trace != nullptr) [[unlikely]] {
    t_trace->push_back({site, before});
  }
  const std::uint32_t after = rng_step(before);
  *rng.state_ = after;
  return after >> 16;
}

EngineResult<std::int32_t> engine_random_modulo(EngineRng rng, std::uint32_t site, std::int32_t n) {
  if (n == 0) return std::unexpected(EngineError{"division by zero in the engine", site});
  const auto draw = static_cast<std::int32_t>(engine_random(rng, site));
  return math::trunc_rem_i32(draw, n);
}

void rng_trace_push(std::uint32_t site, std::uint32_t state) {
  if (t_trace != nullptr) t_trace->push_back({site, state});
}

bool rng_trace_enabled() noexcept { return t_trace != nullptr; }

void rng_trace_enable() {
  TraceHolder& h = holder();
  if (!h.trace) h.trace.emplace();
  t_trace = &*h.trace;
}

void rng_trace_disable() noexcept {
  t_trace = nullptr;
  holder().trace.reset();
}

std::vector<RngTraceEntry> rng_trace_take() {
  if (t_trace == nullptr) return {};
  return std::exchange(*t_trace, {});
}

namespace detail {

RngTraceMark rng_trace_capture_begin() {
  const RngTraceMark mark{t_trace != nullptr, t_trace != nullptr ? t_trace->size() : 0};
  rng_trace_enable();
  return mark;
}

std::vector<RngTraceEntry> rng_trace_capture_end(RngTraceMark mark) {
  std::vector<RngTraceEntry> added;
  if (t_trace != nullptr) {
    // The operation may have taken the trace itself; then only what is left past the mark counts.
    const std::size_t from = std::min(mark.length, t_trace->size());
    added.assign(t_trace->begin() + static_cast<std::ptrdiff_t>(from), t_trace->end());
    t_trace->resize(from);
  }
  if (!mark.was_present) rng_trace_disable();
  return added;
}

}  // namespace detail

}  // namespace tamarack::sim
