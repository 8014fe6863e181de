#include "tamarack/client/app/shell_menu.hpp"

#include "tamarack/client/app/shell.hpp"
#include "tamarack/common/panic.hpp"
#include "tamarack/tag/archive.hpp"
#include "tamarack/tag/archive_plan.hpp"
#include "tamarack/tag/stli.hpp"
#include "tamarack/tag/tag_set.hpp"

namespace tamarack::client::app {

std::optional<std::vector<std::uint8_t>> TagBytesReader::operator()(common::FourCC tag_class,
                                                                    common::TagId tag_id) const {
  if (!archive_) return std::nullopt;
  const tag::TagEntry* entry = tag::archive_find_entry(*archive_, tag_class, tag_id);
  if (entry == nullptr) return std::nullopt;
  auto bytes = tag::read_tag_bytes(*archive_, *entry);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::vector<std::uint8_t>> TagBytesReader::call_once(common::FourCC tag_class, common::TagId tag_id) && {
  auto result = (*this)(tag_class, tag_id);
  archive_.reset();
  return result;
}

Elapsed ClockSince::operator()() const {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
  return {static_cast<std::uint64_t>(seconds.count()), static_cast<std::uint32_t>(nanos.count())};
}

void WakeEventLoop::operator()() const {
  if (proxy_) proxy_->wake_event_loop();
}

void WakeEventLoop::call_once() && {
  (*this)();
  proxy_.reset();
}

std::string kel_string_entry(const tag::TagArchive& archive, std::optional<common::TagId> id, std::uint64_t index) {
  if (!id) return {};
  const tag::TagEntry* entry = tag::archive_find_entry(archive, common::FourCC("stli"), *id);
  if (entry == nullptr) return {};
  auto bytes = tag::read_tag_bytes(archive, *entry);
  if (!bytes) return {};
  auto list = tag::kel_string_list_decode(*id, 1, *bytes);
  if (!list) return {};
  const tag::ByteString text = tag::string_list_get(*list, index);
  return std::string(text.begin(), text.end());
}

std::int16_t g3_local_player_team(const G3World& world) {
  if (world.local_player < 0) return -1;
  const auto player = static_cast<std::size_t>(world.local_player);
  return player < world.player_teams.size() ? world.player_teams[player] : std::int16_t{-1};
}

void g3_team_tracker_update(G3TeamTracker& tracker, std::uint32_t tick, const std::vector<G3Unit>& units,
                            std::int16_t local_team) {
  // The tracker's own bookkeeping comes with the third game's cutscene code; it keeps what it
  // was told.
  tracker.tick = tick;
  tracker.units_seen = units.size();
  tracker.local_team = local_team;
  ++tracker.updates;
}

void g3_note_local_team(const G3World& world, G3TeamTracker& tracker) {
  g3_team_tracker_update(tracker, world.tick, world.units, g3_local_player_team(world));
}

std::shared_ptr<const tag::TagSet> open_gald2_tag_set(const std::string& data_folder,
                                                      const std::vector<std::string>& plugins,
                                                      const std::optional<std::string>& interface_plugin,
                                                      const std::optional<std::string>& metaserver_override) {
  const tag::ArchivePlan plan = tag::gald2_tag_set_open(data_folder, plugins, interface_plugin, metaserver_override);
  return std::make_shared<const tag::TagSet>(tag::archives_open_paths(plan.archive_paths));
}

CachedCollectionLookup::CachedCollectionLookup(std::string data_folder, std::optional<std::string> first,
                                               std::optional<std::string> second, TagSetOpener opener)
    : state_(std::make_unique<State>()) {
  state_->data_folder = std::move(data_folder);
  state_->first = std::move(first);
  state_->second = std::move(second);
  state_->opener = std::move(opener);
}

std::optional<std::vector<std::uint8_t>> CachedCollectionLookup::operator()(const std::vector<std::string>& plugins,
                                                                            common::TagId collection_id) {
  if (!state_) return std::nullopt;
  State& state = *state_;
  if (state.in_use) common::panic("cached_collection_lookup called again while it runs");
  state.in_use = true;
  if (!state.cache || !state.cached_plugins || *state.cached_plugins != plugins) {
    std::vector<std::string> names = plugins;
    auto opened = state.opener(state.data_folder, names, state.first, state.second);
    state.cache = std::move(opened);
    state.cached_plugins = std::move(names);
  }
  std::optional<std::vector<std::uint8_t>> found;
  if (state.cache) found = tag::tag_set_find(*state.cache, common::FourCC(".256"), collection_id);
  state.in_use = false;
  return found;
}

std::optional<std::vector<std::uint8_t>> CachedCollectionLookup::call_once(const std::vector<std::string>& plugins,
                                                                           common::TagId collection_id) && {
  auto found = (*this)(plugins, collection_id);
  state_.reset();
  return found;
}

}  // namespace tamarack::client::app
