#pragma once
// The flight pass: once a tick, every projectile and every fade record in one ascending order of
// their ids, the projectiles stepped and their outcomes carried out, the fade records counted
// down and animated. Failures of projectiles that are not critical go to the projectile error
// list and take the projectile out of play; everything else stops the world.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/flight_index.hpp"
#include "tamarack/sim/projectile_flight.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

inline constexpr std::uint32_t kFadeCountdownSite = 132;
// From this gameplay version on a fade countdown's end spawns the record's group.
inline constexpr std::int32_t kFadeSpawnVersion = 1711;

// Where each projectile id was last seen in the list, so that the next one is found without a
// scan while ids run consecutively. It changes no result.
struct FlightKeyCache {
  std::vector<std::int32_t> positions;  // by id below 1024; -1 none
  std::size_t removed = 0;              // projectiles taken out of the list since it was built
  bool built = false;
};

// The position of the first projectile with the smallest id above `after`.
std::optional<std::size_t> next_projectile_above(const ProjectileList& list, std::int32_t after,
                                                 FlightKeyCache& cache);
// The same over the fade records.
std::optional<std::size_t> next_fade_record_above(const GroupRecords& records, std::int32_t after) noexcept;

enum class FlightTurn : std::uint8_t { Projectile, FadeRecord, Done };

// A fade record goes first only with a smaller id: on equal ids the projectile does.
constexpr FlightTurn choose_flight_turn(std::optional<std::int32_t> projectile,
                                        std::optional<std::int32_t> record) noexcept {
  if (record && (!projectile || *record < *projectile)) return FlightTurn::FadeRecord;
  return projectile ? FlightTurn::Projectile : FlightTurn::Done;
}

// Keeps a failure of a projectile: a critical one becomes the world's error (the first error
// wins); any other goes to the projectile error list.
void record_projectile_error(SimWorld& world, bool critical, std::uint32_t tick, EngineError error);

// The shape of the flight index a detonation struck. An index past the shapes breaks the step's
// promise: "update_flight: struck shape {} past the {} shapes of the flight index" (132).
EngineResult<CollisionShape> struck_flight_shape(const FlightCollisionIndex& index, std::uint32_t shape);

// A projectile come to rest as an item: kind 4, or kind 6 (flag 0x400 added, keeping the negated
// index of the attachment) when its flags have 0x100000 and a live attachment follows its object.
// The projectile is left without an object; none when it had none.
inline constexpr std::uint32_t kAttachedRestFlag = 0x100000;
std::optional<MapItem> projectile_to_item(ProjectileRecord& p, std::span<const Attachment> attachments);

// The world update's context of the projectile step. During the pass the flight index sits
// aside in the pass's keeping (`pending`); the first operation that reaches world code which may
// read the index (launching a projectile, a splash) settles it back into the world, so that this
// code sees the index the step flies through, and take_back_index (or the end of the context)
// hands it back to the pass. The draws, stains and lookups read no index and leave it aside,
// which costs nothing on the common step.
class FlightStepContext final : public ProjectileStepContext {
 public:
  FlightStepContext(SimWorld& world, std::uint32_t tick, FlightCollisionIndex* pending = nullptr) noexcept
      : world_(world), tick_(tick), pending_(pending) {}
  FlightStepContext(const FlightStepContext&) = delete;
  FlightStepContext& operator=(const FlightStepContext&) = delete;
  ~FlightStepContext() override;

  void take_back_index();

  bool chance(std::uint32_t site, std::uint16_t threshold) override;
  std::uint16_t draw(std::uint32_t site) override;
  void add_stain(std::uint32_t argument, std::int16_t stain, const WorldPoint& point) override;
  EngineResult<std::optional<std::uint32_t>> launch_projectile(const ProjectileRecord& record,
                                                               const ProjectileRequest& request) override;
  std::uint32_t world_mode_bits() override;
  EngineResult<void> media_splash(const ProjectileRecord& record, std::uint32_t group_type) override;
  std::optional<std::array<std::int32_t, 2>> monster_point_by_id(std::uint16_t id) override;
  std::optional<BoltView> bolt_view(std::uint16_t bolt, std::uint16_t serial) override;
  void release_bolt_target(std::uint16_t bolt) override;
  void bolt_struck_object(std::uint16_t bolt, std::uint32_t object) override;

 private:
  void settle_index();

  SimWorld& world_;
  std::uint32_t tick_;
  FlightCollisionIndex* pending_;
  bool settled_ = false;
};

// One tick of everything that flies.
void update_flight(SimWorld& world, std::uint32_t tick);

}  // namespace tamarack::sim
