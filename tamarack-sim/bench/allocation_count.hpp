#pragma once
// The benchmark program counts every allocation (its replaced operator new lives in
// engine_tick_bench.cpp), so that a benchmark can show what one step allocates once warm.

#include <cstdint>

namespace tamarack::bench {

std::uint64_t allocation_count() noexcept;

}  // namespace tamarack::bench
