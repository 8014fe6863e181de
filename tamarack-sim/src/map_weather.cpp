#include "tamarack/sim/map_weather.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"
#include "tamarack/sim/engine_services.hpp"
#include "tamarack/sim/tag_ref.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

namespace {

using common::fourcc_display;

constexpr std::uint32_t kMeshHeaderSite = 239;
constexpr std::uint32_t kWindMissingSite = 477;
constexpr std::uint32_t kWindShortSite = 482;
constexpr std::uint32_t kPartMissingSite = 336;
constexpr std::uint32_t kPartShortSite = 337;

}  // namespace

EngineResult<LoadedWind> load_wind(std::span<const std::uint8_t> mesh_bytes, const SimTagSource& tags, EngineRng rng) {
  if (mesh_bytes.size() <= 231) return std::unexpected(EngineError{"mesh header too short", kMeshHeaderSite});
  LoadedWind out;
  if ((mesh_bytes[76] & 0x1U) != 0) {
    out.period = ((engine_random(rng, kWindPeriodSite) * 150U) >> 16) + 120U;
  }
  if (const auto id = read_tag_ref(mesh_bytes, 228)) {
    const auto wind = tags.fetch(kClassWind, *id);
    if (!wind) return std::unexpected(EngineError{fmt::format("wind {} missing", fourcc_display(*id)), kWindMissingSite});
    if (wind->size() <= 67) {
      return std::unexpected(EngineError{fmt::format("wind {} too short", fourcc_display(*id)), kWindShortSite});
    }
    WindState state;
    for (std::size_t k = 0; k < 3; ++k) state.words[1 + k] = common::be_or_zero<std::int32_t>(*wind, 4 + 4 * k);
    for (std::size_t k = 0; k < 6; ++k) state.words[4 + k] = wind_vector_component(*wind, 16 + 4 * k);
    init_wind_state(state, rng, kWindStartSite);
    out.state = state;
  }
  return out;
}

ParticleRange read_particle_range(std::span<const std::uint8_t> part_bytes, std::uint64_t offset) {
  if (offset > part_bytes.size() || part_bytes.size() - offset < 12) common::broken_invariant("particle range past the tag");
  ParticleRange range{};
  for (std::size_t k = 0; k < range.size(); ++k) range[k] = common::be_or_zero<std::uint16_t>(part_bytes, offset + 2 * k);
  return range;
}

EngineResult<ParticleSystem> load_particle_system(std::span<const std::uint8_t> mesh_bytes, const SimTagSource& tags,
                                                  EngineRng rng) {
  ParticleSystem out;
  const auto id = read_tag_ref(mesh_bytes, 80);
  if (!id) return out;
  const auto part = tags.fetch(kClassParticles, *id);
  if (!part) return std::unexpected(EngineError{fmt::format("part {} missing", fourcc_display(*id)), kPartMissingSite});
  if (part->size() <= 101) return std::unexpected(EngineError{fmt::format("part {} too short", fourcc_display(*id)), kPartShortSite});
  out.flags = common::be_or_zero<std::uint32_t>(*part, 0);
  out.x_edges = {common::be_or_zero<std::int16_t>(*part, 52), common::be_or_zero<std::int16_t>(*part, 54)};
  out.y_edges = {common::be_or_zero<std::int16_t>(*part, 56), common::be_or_zero<std::int16_t>(*part, 58)};
  out.phases = {read_particle_range(*part, 60), read_particle_range(*part, 72)};
  // Phase 0 starts steady: its target (kept to 16 bits) and its steady duration.
  const ParticleRange& w = out.phases[0];
  out.target_intensity = w[2];
  if (w[3] != 0) {
    out.target_intensity =
        static_cast<std::uint16_t>(w[2] + ((std::uint32_t{w[3]} * engine_random(rng, kWeatherCountSite)) >> 16));
  }
  out.timer = static_cast<std::int16_t>(w[0]);
  if (static_cast<std::int16_t>(w[1]) > 0) {
    out.timer += static_cast<std::int32_t>((std::uint32_t{w[1]} * engine_random(rng, kWeatherStartSite)) >> 16);
  }
  out.density = 256;
  out.kind = 0;
  return out;
}

std::int32_t wind_vector_component(std::span<const std::uint8_t> wind_bytes, std::uint64_t offset) {
  // The movement code's conversion arrives with it; until then the stored value is the component.
  return common::be_or_zero<std::int32_t>(wind_bytes, offset);
}

std::uint16_t register_tag_id(EngineWorld& engine, common::TagId id) {
  if (engine.tag_tables.projectiles.contains(id)) return 0xFFFF;
  auto& list = engine.unknown_tag_ids;
  const auto found = std::find(list.begin(), list.end(), id);
  if (found != list.end()) return static_cast<std::uint16_t>(found - list.begin());
  list.push_back(id);
  return static_cast<std::uint16_t>(list.size() - 1);
}

}  // namespace tamarack::sim
