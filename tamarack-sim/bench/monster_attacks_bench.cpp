#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "tamarack/sim/attack_ai.hpp"
#include "tamarack/sim/combat.hpp"
#include "tamarack/sim/monster_attacks.hpp"
#include "tamarack/sim/projectile_definitions.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/tag/projectile.hpp"

namespace {

using namespace tamarack::sim;
using tamarack::common::TagId;

// Counts the projectiles asked for: the attack's own work is measured, not the projectile's.
class CountingHost final : public WorldTickHost {
 public:
  EngineResult<std::optional<std::uint32_t>> create_projectile(DetachedRun&, const ProjectileRequest&) override {
    ++launched;
    return std::optional<std::uint32_t>{5};
  }
  EngineResult<std::optional<DetonationResult>> step_projectile(DetachedRun&, std::uint32_t) override {
    return std::optional<DetonationResult>{};
  }
  EngineResult<void> bump_ball(DetachedRun&, std::int16_t, std::int16_t) override { return {}; }
  std::uint64_t launched = 0;
};

// A shooter with an arrow attack (spread, inaccuracy and recovery drawn) and a target 2000
// units away on a 20 × 20-cell map.
// Target: a Begin and a Release together at least 200,000 times a second on one core.
void BM_BeginAndReleaseOfAProjectileAttack(benchmark::State& state) {
  const TagId arrow("arro");
  EngineWorld engine = empty_engine_world();
  engine.terrain.mut().width = 20;
  engine.terrain.mut().height = 20;
  MonsterDefinition d;
  d.raw.assign(548, 0);
  AttackDefinition a;
  a.kind = kAttackKindProjectile;
  a.projectile_id = arrow;
  a.velocity_factor = 256;
  a.velocity_factor_spread = 32;
  a.inaccuracy = 8;
  a.recovery = 30;
  d.attacks.push_back(a);
  engine.definitions.push_back(d);
  Monster shooter;
  shooter.id = 7;
  shooter.team = 1;
  shooter.x = 1000;
  shooter.y = 1000;
  Monster target = shooter;
  target.id = 8;
  target.team = 2;
  target.x = 3000;
  shooter.body.collection_id = TagId("col0");
  engine.monsters = {shooter, target};
  engine.monsters[1].body.collection_id = TagId("col0");
  SequenceEntry plain;
  plain.views = 1;
  plain.frames = 4;
  plain.ticks_per_frame = 2;
  engine.sequence_tables.insert_or_assign(TagId("col0"), SequenceTable(4, plain));
  attack_ai_state_mut(engine, 1);
  attack_ai_state_mut(engine, 0).target = 1;
  auto p = std::make_shared<tamarack::tag::ProjectileTag>();
  p->tag_id = arrow;
  p->kept[33] = 100;
  engine.tag_tables.projectiles.insert_or_assign(arrow, p);
  ProjectileAppearance straight;
  straight.physics[0] = kObjectFliesStraight;
  engine.tag_tables.appearances.insert_or_assign(arrow, std::make_shared<const ProjectileAppearance>(straight));

  CountingHost host;
  MovementModel mover;
  mover.x = 1000;
  mover.y = 1000;
  std::uint32_t rng_state = 1;
  DrawCounts counts;
  std::uint64_t total = 0;
  EngineHookContext context{engine, nullptr, EngineRng(rng_state, counts, total), &host, 0, 0};
  for (auto _ : state) {
    Monster& m = engine.monsters[0];
    m.flags = 0x8;
    m.motion_mode = 6;
    mover.countdown = 0;
    const auto begun = execute_monster_attack(context, mover, 0, AttackStep::Begin);
    const auto released = execute_monster_attack(context, mover, 0, AttackStep::Release);
    if (!begun || !released || !*begun) state.SkipWithError("the attack failed");
    benchmark::DoNotOptimize(released);
  }
  state.counters["launched"] = static_cast<double>(host.launched);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BeginAndReleaseOfAProjectileAttack);

}  // namespace
