#pragma once
// Small map-action records for tests: actions with given identifiers and parameters.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "tamarack/sim/map_actions.hpp"

namespace tamarack::sim::fixtures {

// A record of untyped actions with these identifiers, in order.
inline MapActions actions_with_ids(std::initializer_list<std::int16_t> ids) {
  MapActions out;
  for (const std::int16_t id : ids) {
    MapAction a;
    a.id = id;
    out.actions.push_back(std::move(a));
  }
  return out;
}

// A parameter of `kind` holding `values`, its count the number of elements.
inline MapActionParam param(common::FourCC code, std::uint16_t kind, std::vector<std::int32_t> values,
                            std::optional<std::int16_t> count = std::nullopt) {
  MapActionParam p;
  p.code = code;
  p.kind = kind;
  p.count = count.value_or(static_cast<std::int16_t>(values.size()));
  p.values = std::move(values);
  return p;
}

}  // namespace tamarack::sim::fixtures
