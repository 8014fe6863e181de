#include "tamarack/math/trig_table.hpp"

namespace tamarack::math {
namespace {

constexpr TrigTables kTrigTables = build_trig_tables();

static_assert(kTrigTables.sine[256] == 16384 && kTrigTables.cosine[512] == -16384);

}  // namespace

const TrigTables& trig_tables() noexcept { return kTrigTables; }

}  // namespace tamarack::math
