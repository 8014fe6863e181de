#include "tamarack/sim/map_load.hpp"

#include "tamarack/common/bytes.hpp"
#include "tamarack/common/invariant.hpp"

namespace tamarack::sim {

EngineResult<LoadedMap> load_map(std::uint32_t& random_state, std::span<const std::uint8_t> mesh_bytes,
                                 const SimTagSource& tags, std::uint64_t version_word, LoadDrawCounts& counts,
                                 LoadMode mode, const GameSetup& setup) {
  (void)random_state;
  (void)mesh_bytes;
  (void)tags;
  (void)version_word;
  (void)mode;
  (void)setup;
  counts = LoadDrawCounts{};
  return std::unexpected(EngineError{"map load not built yet", kNoMapLoadSite});
}

EngineResult<LoadedMap> load_map_preview(std::uint32_t& random_state, std::span<const std::uint8_t> mesh_bytes,
                                         const SimTagSource& tags, std::uint64_t version_word, LoadDrawCounts& counts) {
  return load_map(random_state, mesh_bytes, tags, version_word, counts, LoadMode::Units, GameSetup{});
}

EngineResult<LoadedMap> load_map_scenery(std::uint32_t& random_state, std::span<const std::uint8_t> mesh_bytes,
                                         const SimTagSource& tags, std::uint64_t version_word, LoadDrawCounts& counts) {
  return load_map(random_state, mesh_bytes, tags, version_word, counts, LoadMode::Scenery, GameSetup{});
}

EngineResult<void> build_connectors(EngineWorld&, const tag::Mesh&, std::span<const std::uint8_t>,
                                    const SimTagSource&) {
  return {};
}

ProjectileRecord record_list_remove(ProjectileList& list, std::size_t index) {
  if (index >= list.records.size()) common::broken_invariant("projectile index outside the list");
  ProjectileRecord record = std::move(list.records[index]);
  list.records.erase(list.records.begin() + static_cast<std::ptrdiff_t>(index));
  record_list_remove(list.ids, record.id);
  return record;
}

std::uint16_t read_be_u16_at(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 2) common::broken_invariant("tag read past its end");
  return common::be_or_zero<std::uint16_t>(bytes, offset);
}

std::uint32_t read_be_u32_first(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) common::broken_invariant("tag read past its end");
  return common::be_or_zero<std::uint32_t>(bytes, 0);
}

common::TagId read_raw_u32_at(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) common::broken_invariant("tag read past its end");
  return common::TagId::from_be(common::be_or_zero<std::uint32_t>(bytes, offset));
}

}  // namespace tamarack::sim
