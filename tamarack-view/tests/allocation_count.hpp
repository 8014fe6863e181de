#pragma once
// The allocations this test binary has made, for checks that per-frame work makes none. The
// counting operators live in billboard_order_test.cpp; the sanitizers bring allocators of their
// own, so the count is kept in plain builds only.

#include <cstddef>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TAMARACK_COUNT_ALLOCATIONS 1
#endif

std::size_t test_allocation_count() noexcept;
