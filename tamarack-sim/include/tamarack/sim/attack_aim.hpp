#pragma once
// Aiming a monster's attack and checking its line of fire: the elevation and flight time of a
// projectile that flies (straight, without a fall, or falling along an arc), whether a begun
// shot would hit friends on its way or near its target (a blocked shooter may step aside), and
// the friendly and hostile weight around a point. Nothing here draws a random number.

#include <cstdint>
#include <optional>
#include <utility>

#include "tamarack/common/fourcc.hpp"
#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_hooks.hpp"
#include "tamarack/sim/world_parts.hpp"

namespace tamarack::sim {

struct EngineWorld;

// The engine steps of an attack.
enum class AttackStep : std::uint8_t { Begin = 0, Release = 1, Forced = 2 };

// Attack flags the aim and the line of fire read.
inline constexpr std::uint16_t kAttackHighArc = 0x1;
inline constexpr std::uint16_t kAttackAvoidsFriends = 0x400;
inline constexpr std::uint16_t kAttackThrownAim = 0x2000;
inline constexpr std::uint16_t kAttackScanFlag = 0x4000;

// The object flag of a projectile that flies straight, and the projectile flags the check reads.
inline constexpr std::uint16_t kObjectFliesStraight = 0x4;
inline constexpr std::uint32_t kProjectileScanFlag = 0x2;
inline constexpr std::uint32_t kProjectileLightning = 0x1000000;

inline constexpr std::uint32_t kAimNotLoadedSite = 10;
inline constexpr std::uint32_t kThrownAimNoTimeSite = 9;
inline constexpr std::uint32_t kLineOfFireNotLoadedSite = 216;

// Engine orders the line of fire gives a shooter at its own position.
inline constexpr std::uint16_t kOrderWaitForFriend = 9;
inline constexpr std::uint16_t kOrderSpareFriends = 11;

// What the aim reads of the attack.
struct AttackAimValues {
  std::uint16_t flags = 0;
  std::int16_t velocity_factor = 0;  // 256 = the projectile's own speed
  std::int16_t spread = 0;
};

// What the aim reads of the projectile's catalog entry.
struct AttackProjectileValues {
  common::TagId projectile;
  std::uint32_t flags = 0;
  std::int16_t speed = 0;  // world units per tick
  std::int16_t damage_radius_low = 0;
  std::int16_t damage_radius_delta = 0;
};

struct AttackAim {
  std::uint16_t elevation = 0;
  bool good = false;
  std::int16_t flight_time = 0;

  friend bool operator==(const AttackAim&, const AttackAim&) = default;
};

// Elevation, whether the aim is good, and flight time; may move `aimed` (a falling shot out of
// reach is pulled in) and, for a thrown aim, store a velocity factor in the attack-AI record.
// Fails with "monster {}: projectile {} not loaded" (10) and "monster {}: a thrown aim with no
// flight time (idiv by 0)" (9).
EngineResult<AttackAim> aim_attack(EngineHookContext& context, std::uint64_t monster, AttackStep step,
                                   const AttackAimValues& attack, const AttackProjectileValues& projectile,
                                   const WorldPoint& position, const WorldPoint& origin, WorldPoint& aimed);

// Whether a begun shot of the context's monster is clear. A blocked shooter may get an engine
// order or step aside through `mover`. Fails with "monster {}: projectile {} not loaded" (216).
EngineResult<bool> check_line_of_fire(EngineHookContext& context, MonsterActionState& mover, std::uint16_t attack_flags,
                                      const AttackProjectileValues& projectile, const WorldPoint& origin,
                                      const WorldPoint& aimed, std::uint16_t elevation);

// The area weights of the live monsters within (a + b + 512) >> 9 cells of the point: own and
// allied first, enemies second.
std::pair<std::uint32_t, std::uint32_t> team_weights_near(const EngineWorld& world, std::uint64_t monster,
                                                          std::int16_t a, std::int16_t b, const WorldPoint& point);

// The answers the aim and the check take from the world's shot tests.
struct ThrownAim {
  std::uint8_t code = 0;  // 0 not handled, 1 solved, 2 failed, 3 no flight time
  std::uint16_t elevation = 0;
  std::int16_t flight_time = 0;
  std::uint16_t velocity_factor = 0;
};
ThrownAim solve_thrown_aim(const WorldPoint& position, const WorldPoint& origin, const WorldPoint& aimed,
                           std::uint16_t attack_flags, std::int16_t launch_factor, std::int16_t speed,
                           std::int16_t gravity);

// Whether the path of a shot is blocked.
EngineResult<bool> trajectory_test(const EngineWorld& world, const WorldPoint& origin, const WorldPoint& aimed,
                                   std::uint16_t elevation, std::uint8_t check_bit, std::int16_t gravity);

struct LineHits {
  bool first = false;
  bool second = false;

  friend bool operator==(const LineHits&, const LineHits&) = default;
};
EngineResult<LineHits> line_test(const EngineWorld& world, const WorldPoint& origin, const WorldPoint& aimed,
                                 std::uint16_t elevation, std::uint8_t flag);

// The first thing a scan along a shot's line meets; `arcs` for a projectile that does not fly
// straight.
struct ScanHit {
  WorldPoint position;
  std::int16_t size = 0;
  bool is_monster = false;
  std::uint64_t monster = 0;
};
EngineResult<std::optional<ScanHit>> monster_scan(const EngineWorld& world, std::optional<std::uint64_t> ignored,
                                                  const WorldPoint& from, const WorldPoint& to, std::int32_t radius,
                                                  std::uint16_t elevation, bool arcs, bool attack_flag,
                                                  bool projectile_flag);

// Gives the monster an engine order of the kind at the point.
void give_engine_order(EngineWorld& world, std::uint64_t monster, std::uint16_t kind, std::int32_t x, std::int32_t y);

}  // namespace tamarack::sim
