#pragma once
// Small callbacks the client hands to other parts: a tag reader for scene set-up, a clock for
// network games, the wake of the window event loop, a first-game string lookup, the third game's
// per-tick team note and a cached collection loader for the dialog runtime. Those that capture
// something can be called many times (operator()) or once (call_once, which lets go of what they
// captured).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tamarack/common/fourcc.hpp"

namespace tamarack::tag {
class TagArchive;
struct TagSet;
}  // namespace tamarack::tag

namespace tamarack::client::app {

class WakeProxy;

// A tag's data bytes by (class, id) from one archive; none when it lacks the tag or the read fails.
class TagBytesReader {
 public:
  explicit TagBytesReader(std::shared_ptr<const tag::TagArchive> archive) : archive_(std::move(archive)) {}
  std::optional<std::vector<std::uint8_t>> operator()(common::FourCC tag_class, common::TagId tag_id) const;
  std::optional<std::vector<std::uint8_t>> call_once(common::FourCC tag_class, common::TagId tag_id) &&;

 private:
  std::shared_ptr<const tag::TagArchive> archive_;
};

struct Elapsed {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  friend bool operator==(const Elapsed&, const Elapsed&) = default;
};

// The time since a start instant, on the monotonic clock.
class ClockSince {
 public:
  explicit ClockSince(std::chrono::steady_clock::time_point start) : start_(start) {}
  Elapsed operator()() const;
  Elapsed call_once() && { return (*this)(); }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Wakes the window event loop through the shell's wake proxy: any number of wakes before the loop
// handles one post one user event; after the loop closed, or with its lock broken, nothing is sent.
class WakeEventLoop {
 public:
  explicit WakeEventLoop(std::shared_ptr<WakeProxy> proxy) : proxy_(std::move(proxy)) {}
  void operator()() const;
  void call_once() &&;

 private:
  std::shared_ptr<WakeProxy> proxy_;
};

// Entry `index` (from 0) of the first game's string list `id` ("stli", version 1) in the archive;
// the empty text when the id is absent, the tag missing or unreadable, the list damaged or short.
std::string kel_string_entry(const tag::TagArchive& archive, std::optional<common::TagId> id, std::uint64_t index);

// The third game's units as the team tracker reads them.
struct G3Unit {
  std::uint32_t id = 0;
  std::int16_t team = -1;
};
struct G3World {
  std::uint32_t tick = 0;
  std::vector<G3Unit> units;
  std::int16_t local_player = -1;
  std::vector<std::int16_t> player_teams;  // by player index
};
// What the team tracker was last told.
struct G3TeamTracker {
  std::uint32_t tick = 0;
  std::size_t units_seen = 0;
  std::int16_t local_team = -1;
  std::uint32_t updates = 0;
};
// The local player's team: -1 without a local player or past the team list.
std::int16_t g3_local_player_team(const G3World& world);
void g3_team_tracker_update(G3TeamTracker& tracker, std::uint32_t tick, const std::vector<G3Unit>& units,
                            std::int16_t local_team);
// Hands the tracker the world's tick, its units and the local player's team.
void g3_note_local_team(const G3World& world, G3TeamTracker& tracker);

// Opens the base game's tag set for a data folder, the plugins and the two optional paths.
using TagSetOpener = std::function<std::shared_ptr<const tag::TagSet>(
    const std::string& data_folder, const std::vector<std::string>& plugins, const std::optional<std::string>& first,
    const std::optional<std::string>& second)>;

// The base game's tag set for the folder, plugins and paths, its archives that open.
std::shared_ptr<const tag::TagSet> open_gald2_tag_set(const std::string& data_folder,
                                                      const std::vector<std::string>& plugins,
                                                      const std::optional<std::string>& interface_plugin,
                                                      const std::optional<std::string>& metaserver_override);

// A collection's bytes (".256" with the id) from the tag set of the plugin names, the set kept and
// opened again only when the plugin list changes (order included). Not re-entrant.
class CachedCollectionLookup {
 public:
  CachedCollectionLookup(std::string data_folder, std::optional<std::string> first, std::optional<std::string> second,
                         TagSetOpener opener = open_gald2_tag_set);
  std::optional<std::vector<std::uint8_t>> operator()(const std::vector<std::string>& plugins,
                                                      common::TagId collection_id);
  std::optional<std::vector<std::uint8_t>> call_once(const std::vector<std::string>& plugins,
                                                     common::TagId collection_id) &&;

 private:
  struct State {
    std::string data_folder;
    std::optional<std::string> first;
    std::optional<std::string> second;
    TagSetOpener opener;
    bool in_use = false;
    std::optional<std::vector<std::string>> cached_plugins;
    std::shared_ptr<const tag::TagSet> cache;
  };
  std::unique_ptr<State> state_;
};

}  // namespace tamarack::client::app
