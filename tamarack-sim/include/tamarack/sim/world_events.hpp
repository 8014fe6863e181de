#pragma once
// What the client must show or sound for a tick, gathered as event records during the tick and
// drained after it: the world's event list (its own events, then the projectiles created, then
// the engine's events), the attack order the command executor posts, and the per-monster change
// records that tell the client where to start an animation.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "tamarack/common/fourcc.hpp"

namespace tamarack::sim {

struct SimWorld;

// A point in world units with its height.
struct EventPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;

  friend bool operator==(const EventPoint&, const EventPoint&) = default;
};

using EventVelocity = std::array<std::int32_t, 3>;

struct AttackOrdered {
  std::vector<std::uint32_t> attackers;
  std::optional<std::vector<std::uint32_t>> target;
  friend bool operator==(const AttackOrdered&, const AttackOrdered&) = default;
};
struct ProjectileDetonated {
  std::uint32_t projectile_id = 0;
  common::TagId definition;
  std::uint32_t owner = 0;
  std::uint32_t hit_unit = 0;
  EventPoint position;
  common::TagId group;
  friend bool operator==(const ProjectileDetonated&, const ProjectileDetonated&) = default;
};
struct UnitDamaged {
  std::uint32_t unit_id = 0;
  std::uint32_t attacker = 0;
  common::TagId definition;
  std::uint16_t damage_type = 0;
  std::int32_t amount = 0;
  std::int32_t hp_before = 0;
  std::int32_t hp_after = 0;
  bool lethal = false;
  friend bool operator==(const UnitDamaged&, const UnitDamaged&) = default;
};
struct HitReaction {
  std::uint32_t unit_id = 0;
  friend bool operator==(const HitReaction&, const HitReaction&) = default;
};
// The sound fields the sound events share.
struct EventSound {
  common::TagId sound;
  EventPoint world;
  std::uint32_t request_flags = 0;
  std::uint32_t object = 0;
  std::uint32_t identifier = 0;
  EventVelocity velocity{};
  friend bool operator==(const EventSound&, const EventSound&) = default;
};
struct ProjectileRebounded {
  std::uint32_t projectile_id = 0;
  common::TagId definition;
  EventPoint position;
  EventSound sound;
  friend bool operator==(const ProjectileRebounded&, const ProjectileRebounded&) = default;
};
struct ProjectileGroupLaunched {
  common::TagId group;
  std::uint32_t flags = 0;
  std::uint32_t object = 0;
  EventPoint point;
  std::int16_t media_height = 0;
  friend bool operator==(const ProjectileGroupLaunched&, const ProjectileGroupLaunched&) = default;
};
// A stain a lightning strike leaves on the map mesh.
struct MeshStain {
  std::int32_t stain_word = -1;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::uint16_t stain_type = 0;
  std::uint16_t random_word = 0;
  friend bool operator==(const MeshStain&, const MeshStain&) = default;
};
struct StainMesh {
  MeshStain stain;
  friend bool operator==(const StainMesh&, const StainMesh&) = default;
};
struct Footstep {
  EventPoint point;
  friend bool operator==(const Footstep&, const Footstep&) = default;
};
struct MonsterVoice {
  EventSound sound;
  friend bool operator==(const MonsterVoice&, const MonsterVoice&) = default;
};
struct ProjectileGroupSound {
  EventSound sound;
  friend bool operator==(const ProjectileGroupSound&, const ProjectileGroupSound&) = default;
};
struct ProjectileGroupLocal {
  common::TagId local_group;
  EventPoint point;
  std::uint16_t facing = 0;
  EventPoint object_point;
  std::uint32_t cylinder = 0;
  friend bool operator==(const ProjectileGroupLocal&, const ProjectileGroupLocal&) = default;
};
struct ProjectileCreated {
  common::TagId definition;
  std::uint32_t object = 0;
  std::uint32_t identifier = 0;
  EventPoint point;
  std::uint16_t facing = 0;
  EventVelocity velocity{};
  friend bool operator==(const ProjectileCreated&, const ProjectileCreated&) = default;
};
struct MonsterLocalGroup {
  std::uint32_t monster = 0;
  common::TagId local_group;
  std::uint32_t object = 0;
  std::uint32_t identifier = 0;
  friend bool operator==(const MonsterLocalGroup&, const MonsterLocalGroup&) = default;
};
struct MonsterLocalGroupOff {
  std::uint32_t monster = 0;
  friend bool operator==(const MonsterLocalGroupOff&, const MonsterLocalGroupOff&) = default;
};
struct MonsterAmbientLocalGroup {
  std::uint32_t monster = 0;
  common::TagId local_group;
  std::uint32_t object = 0;
  std::uint32_t identifier = 0;
  EventPoint point;
  std::uint16_t facing = 0;
  common::TagId collection;
  std::uint16_t permutation = 0;
  friend bool operator==(const MonsterAmbientLocalGroup&, const MonsterAmbientLocalGroup&) = default;
};
struct MonsterAmbientLocalGroupOff {
  std::uint32_t monster = 0;
  friend bool operator==(const MonsterAmbientLocalGroupOff&, const MonsterAmbientLocalGroupOff&) = default;
};
struct UnitKilled {
  std::uint32_t unit_id = 0;
  std::uint32_t killer = 0;
  std::uint16_t animation_code = 0;
  friend bool operator==(const UnitKilled&, const UnitKilled&) = default;
};
// Never a real event: in the engine's list it ends the valid records.
struct EventListEnd {
  friend bool operator==(const EventListEnd&, const EventListEnd&) = default;
};

// Alternatives in kind order (0 to 16); the end marker is kind 255.
using WorldEventData =
    std::variant<AttackOrdered, ProjectileDetonated, UnitDamaged, HitReaction, ProjectileRebounded,
                 ProjectileGroupLaunched, StainMesh, Footstep, MonsterVoice, ProjectileGroupSound, ProjectileGroupLocal,
                 ProjectileCreated, MonsterLocalGroup, MonsterLocalGroupOff, MonsterAmbientLocalGroup,
                 MonsterAmbientLocalGroupOff, UnitKilled, EventListEnd>;

inline constexpr std::uint8_t kEventListEndKind = 255;

struct WorldEvent {
  std::uint32_t tick = 0;
  WorldEventData data;

  std::uint8_t kind() const noexcept {
    return std::holds_alternative<EventListEnd>(data) ? kEventListEndKind : static_cast<std::uint8_t>(data.index());
  }

  friend bool operator==(const WorldEvent&, const WorldEvent&) = default;
};

// Whether the engine writes events of this kind without their tick.
constexpr bool event_kind_without_tick(std::uint8_t kind) noexcept {
  return kind == 7 || kind == 8 || kind == 9 || kind == 10 || (kind >= 12 && kind <= 15);
}

// A shape animation that changed this tick, for the client to start: the transition code and the
// three bytes after it, where and on what. Projectiles carry their velocity, fade records two
// values of their own in its place.
struct AnimationCue {
  std::uint8_t code = 0;
  std::array<std::uint8_t, 3> bytes{};
  std::uint32_t tick = 0;
  std::int32_t object = 0;
  common::TagId collection;
  EventPoint point;
  std::uint16_t key = 0;
  std::uint16_t flag = 0;  // 1 when the source's flag 0x80 is clear
  std::array<std::int16_t, 3> velocity{};
  std::uint32_t record_word = 0;
  std::uint16_t record_half = 0;

  friend bool operator==(const AnimationCue&, const AnimationCue&) = default;
};

// A monster's identity as the client follows it: a 32-bit value and its collection.
struct MonsterKey {
  std::uint32_t value = 0;
  common::TagId collection;

  friend bool operator==(const MonsterKey&, const MonsterKey&) = default;
};

inline constexpr std::uint8_t kNoMonsterChange = 2;

struct MonsterChange {
  std::uint8_t code = 0;
  std::uint16_t data_word = 0;
  std::uint8_t data_byte = 0;
  std::int32_t tick = 0;  // the world's tick minus one
  MonsterKey key;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  std::uint16_t state_word = 0;
  std::uint16_t status_flag = 0;  // 1 when the monster's status byte is not negative
  std::array<std::uint8_t, 4> presentation_bytes{};
  std::uint16_t presentation_word = 0;

  friend bool operator==(const MonsterChange&, const MonsterChange&) = default;
};

// What the client was last told of one monster.
struct MonsterReport {
  std::uint32_t key_value = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  std::uint16_t state_word = 0;
  std::array<std::uint8_t, 4> presentation_bytes{};
  std::uint16_t presentation_word = 0;

  friend bool operator==(const MonsterReport&, const MonsterReport&) = default;
};

// The events since the last drain, oldest first: the world's own, then the projectiles created
// (each changed projectile that is not inactive, its flag consumed), then the engine's up to
// its first end marker (kinds written without a tick get the world's tick minus one).
std::vector<WorldEvent> drain_world_events(SimWorld& world);

// Marks every attacker with a positive engagement count that the engine does not leave alone
// with the order's first target, and posts the order.
void post_attack_ordered(SimWorld& world, std::span<const std::uint32_t> attackers,
                         std::optional<std::vector<std::uint32_t>> target);

// The change records queued during the tick, then one per monster whose change code is set
// (consumed), each with the place the client last saw it. Stops the program on a zero render
// scale.
std::vector<MonsterChange> drain_monster_changes(SimWorld& world);

}  // namespace tamarack::sim
