#pragma once
// The map's wind and weather as map load reads them from the mesh header and the 'wind' and
// 'part' tags it names, with their draws (the wind period at 287, the wind's start at 288 and
// 479-481, the weather's count at 332 and start at 331).

#include <cstdint>
#include <optional>
#include <span>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/sim/world_parts.hpp"

namespace tamarack::sim {

struct EngineWorld;

inline constexpr std::uint32_t kWindPeriodSite = 287;
inline constexpr std::uint32_t kWindStartSite = 288;
inline constexpr std::uint32_t kWeatherCountSite = 332;
inline constexpr std::uint32_t kWeatherStartSite = 331;

struct LoadedWind {
  std::optional<std::uint32_t> period;  // in ticks, 120-269, when the mesh asks for one
  std::optional<WindState> state;       // when the mesh names a wind

  friend bool operator==(const LoadedWind&, const LoadedWind&) = default;
};

// "mesh header too short" (239), "wind {} missing" (477), "wind {} too short" (482).
EngineResult<LoadedWind> load_wind(std::span<const std::uint8_t> mesh_bytes, const SimTagSource& tags, EngineRng rng);

// Kind 2 when the mesh names no 'part' tag. "part {} missing" (336), "part {} too short" (337).
EngineResult<ParticleSystem> load_particle_system(std::span<const std::uint8_t> mesh_bytes, const SimTagSource& tags,
                                                  EngineRng rng);

// The 12-byte block at `offset` as six big-endian words (the caller checked the length).
ParticleRange read_particle_range(std::span<const std::uint8_t> part_bytes, std::uint64_t offset);

// A converted component of a wind vector from the 'wind' tag's word at `offset`.
std::int32_t wind_vector_component(std::span<const std::uint8_t> wind_bytes, std::uint64_t offset);

// Lists a tag id the tag tables do not know; gives its place in the list (0xFFFF for a known one).
std::uint16_t register_tag_id(EngineWorld& engine, common::TagId id);

}  // namespace tamarack::sim
