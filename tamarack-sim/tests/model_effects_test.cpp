#include "tamarack/sim/model_effects.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "tamarack/sim/map_actions.hpp"
#include "tamarack/sim/model_ground.hpp"
#include "tamarack/sim/world.hpp"
#include "tamarack/sim/world_geometry.hpp"
#include "tamarack/sim/worldless_tick_host.hpp"

namespace tamarack::sim {
namespace {

constexpr common::TagId kEffectGeometry("geo0");

class ModelEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = empty_engine_world();
    engine.model_records.resize(2);
    for (ModelRecord& model : engine.model_records) {
      model.state_current = 4;
      model.state_target = 4;
      model.model_key = 0x8001;
    }
    // Model 1 has keyed values: key 3 is 10, key 7 is 70.
    engine.model_records[1].geometry_key = kEffectGeometry;
    engine.geometry_cache.insert_or_assign(kEffectGeometry, std::vector<std::array<std::uint16_t, 2>>{{3, 10}, {7, 70}, {3, 10}});
  }

  EngineResult<ModelEffectStart> start(std::int16_t model, std::int32_t action, const ModelEffectSpec& asked) {
    return start_model_effect(engine, model, action, asked, EngineRng(state, counts, total));
  }
  EngineResult<void> step(MapActions* actions = nullptr) {
    return step_model_effects(engine, engine.model_effects, actions, EngineRng(state, counts, total), 0);
  }
  std::uint16_t keyed(std::size_t k) const {
    const auto* pairs = engine.geometry_cache.find(kEffectGeometry);
    return pairs != nullptr && k < pairs->size() ? (*pairs)[k][1] : std::uint16_t{0xFFFF};
  }

  EngineWorld engine;
  std::uint32_t state = 1;
  DrawCounts counts;
  std::uint64_t total = 0;
};

ModelEffectSpec spec_of(std::uint16_t flags, std::int16_t duration) {
  ModelEffectSpec asked;
  asked.flags = flags;
  asked.duration = duration;
  return asked;
}

TEST_F(ModelEffects, AStartFillsAnEntryAndSetsTheStateWords) {
  ModelEffectSpec asked = spec_of(kEffectScale, 10);
  asked.start_value = 2;
  asked.end_value = 9;
  asked.key = 3;
  asked.key_to = 30;
  asked.scale = {512, 1024};
  asked.spin = {5, -5};
  EXPECT_EQ(start(1, 12, asked).value(), (ModelEffectStart{true, false}));
  ASSERT_EQ(engine.model_effects.size(), 1u);
  const ModelEffect& e = engine.model_effects[0];
  EXPECT_EQ(e, (ModelEffect{1, 12, 512, 1024, 1, 0, kEffectScale, 10, {5, -5}, 9, 3, 10, 30}));
  EXPECT_EQ(engine.model_records[1].state_current, 2);
  EXPECT_EQ(engine.model_records[1].state_target, 9);

  // -1 keeps the current state word and ends where it starts; the scale pair needs its flag; a
  // model without keyed values starts its key from 0.
  ModelEffectSpec plain = spec_of(0, 5);
  plain.key = 3;
  plain.scale = {100, 200};
  EXPECT_EQ(start(0, -1, plain).value(), (ModelEffectStart{true, false}));
  EXPECT_EQ(engine.model_effects[1], (ModelEffect{1, -1, 512, 512, 0, 0, 0, 5, {0, 0}, 4, 3, 0, 0}));
  EXPECT_EQ(engine.model_records[0].state_target, 4);
}

TEST_F(ModelEffects, NoModelOrANegativeDurationStartsNothing) {
  struct Case {
    std::int16_t model;
    std::int16_t duration;
    std::int32_t action;
    bool run_now;
  };
  for (const Case& c : {Case{-1, 10, 4, true}, Case{-1, 10, -1, false}, Case{1, -1, 4, true}, Case{1, -3, -1, false}}) {
    EXPECT_EQ(start(c.model, c.action, spec_of(0, c.duration)).value(), (ModelEffectStart{false, c.run_now}));
    EXPECT_TRUE(engine.model_effects.empty());
  }
  EXPECT_EQ(engine.model_records[1].state_current, 4);
}

TEST_F(ModelEffects, ASeventeenthEffectIsRefusedAndAFreedEntryIsReused) {
  for (int k = 0; k < 16; ++k) ASSERT_TRUE(start(0, -1, spec_of(0, 100)));
  EXPECT_EQ(start(1, 8, spec_of(0, 100)).value(), (ModelEffectStart{false, true}));
  EXPECT_EQ(start(1, -1, spec_of(0, 100)).value(), (ModelEffectStart{false, false}));
  EXPECT_EQ(engine.model_effects.size(), 16u);
  engine.model_effects[3].active = 0;
  EXPECT_EQ(start(1, 8, spec_of(0, 100)).value(), (ModelEffectStart{true, false}));
  EXPECT_EQ(engine.model_effects[3].model_id, 1);
}

TEST_F(ModelEffects, AMissingModelFailsWithItsSite) {
  EXPECT_EQ(start(2, -1, spec_of(0, 10)).error(), (EngineError{"no record of model 2", 249}));
  EXPECT_TRUE(engine.model_effects.empty());

  engine.model_effects = {ModelEffect{1, -1, 512, 512, 5, 0, 0, 10, {0, 0}, 0, -1, 0, 0}};
  ModelEffectSpec turn = spec_of(kEffectTurnAround, 10);
  turn.end_value = 1;
  EXPECT_EQ(start(5, -1, turn).error(), (EngineError{"no record of model 5", 250}));

  struct Case {
    ModelEffect effect;
    std::uint32_t site;
  };
  const std::vector<Case> cases = {
      {{1, -1, 512, 512, 6, 0, 0, 10, {1, 0}, 0, -1, 0, 0}, 251},
      {{1, -1, 512, 512, 6, 0, 0, -1, {0, 1}, 0, -1, 0, 0}, 251},
      {{1, -1, 512, 512, 6, 0, 0, 10, {0, 0}, 0, -1, 0, 0}, 246},
      {{1, -1, 512, 512, 6, 9, 0, 10, {0, 0}, 0, -1, 0, 0}, 247},
  };
  for (const Case& c : cases) {
    engine.model_effects = {c.effect};
    EXPECT_EQ(step().error(), (EngineError{"no record of model 6", c.site}));
  }
}

TEST_F(ModelEffects, TurningAroundARunningEffect) {
  ModelEffectSpec fade = spec_of(kEffectFadeOut, 10);
  fade.end_value = 8;
  ASSERT_TRUE(start(0, -1, fade));  // an effect on another model stays as it is
  ASSERT_TRUE(start(1, -1, fade));
  for (int tick = 0; tick < 3; ++tick) ASSERT_TRUE(step());

  ModelEffectSpec back = spec_of(kEffectTurnAround | kEffectFadeIn, 99);
  back.end_value = -1;
  EXPECT_EQ(start(1, 5, back).value(), (ModelEffectStart{false, false}));
  EXPECT_EQ(engine.model_effects[1].elapsed, 3);

  back.end_value = 4;
  EXPECT_EQ(start(1, 5, back).value(), (ModelEffectStart{false, false}));
  ASSERT_EQ(engine.model_effects.size(), 2u);
  const ModelEffect& e = engine.model_effects[1];
  EXPECT_EQ(e.elapsed, 7);
  EXPECT_EQ(e.final_value, 4);
  EXPECT_EQ(e.flags, kEffectFadeOut) << "the effect keeps its other fields";
  EXPECT_EQ(e.duration, 10);
  EXPECT_EQ(engine.model_records[1].state_current, 8);
  EXPECT_EQ(engine.model_records[1].state_target, 4);
  EXPECT_EQ(engine.model_effects[0].elapsed, 3);

  // With an effect running and no end value the flag changes nothing; with none running it
  // starts a new effect.
  EXPECT_EQ(start(1, -1, spec_of(kEffectTurnAround, 3)).value(), (ModelEffectStart{false, false}));
  engine.model_effects.clear();
  EXPECT_EQ(start(1, -1, spec_of(kEffectTurnAround, 3)).value(), (ModelEffectStart{true, false}));
  EXPECT_EQ(engine.model_effects.size(), 1u);
}

TEST_F(ModelEffects, AFadeStepsItsProgressAndEndsWithItsFinalValues) {
  ModelEffectSpec fade = spec_of(kEffectFadeOut, 10);
  fade.end_value = 6;
  fade.key = 3;
  fade.key_to = 30;
  ASSERT_TRUE(start(1, -1, fade));
  ASSERT_TRUE(step());
  const ModelRecord& model = engine.model_records[1];
  EXPECT_EQ(model.progress_word, 6553);
  EXPECT_EQ(model.opacity_word, 65535 - 6553);
  EXPECT_EQ(keyed(0), 12);  // 10 + 1 × 20 ÷ 10
  EXPECT_EQ(keyed(1), 70);
  EXPECT_EQ(keyed(2), 12);
  EXPECT_EQ(engine.terrain_changed, 0) << "no spin and no scale: the orientation stays";
  for (int tick = 1; tick < 9; ++tick) ASSERT_TRUE(step());
  EXPECT_EQ(model.progress_word, 58981);
  EXPECT_EQ(model.state_current, 4);
  ASSERT_TRUE(step());
  EXPECT_EQ(model.opacity_word, 0);
  EXPECT_EQ(model.progress_word, 0);
  EXPECT_EQ(model.state_current, 6);
  EXPECT_EQ(model.state_target, 6);
  EXPECT_EQ(keyed(0), 30);
  EXPECT_EQ(keyed(2), 30);
  EXPECT_TRUE(engine.model_effects.empty());
  EXPECT_EQ(model.model_key, 0x8001) << "the model stays";
}

TEST_F(ModelEffects, ScaleAndSpinRebuildTheOrientation) {
  ModelEffectSpec grow = spec_of(kEffectScale | kEffectFadeIn, 4);
  grow.scale = {512, 1024};
  ASSERT_TRUE(start(0, -1, grow));
  ASSERT_TRUE(step());
  const ModelRecord& model = engine.model_records[0];
  EXPECT_EQ(model.scale_word, 640);
  EXPECT_EQ(model.opacity_word, 16383);
  const Orientation unturned = model_orientation(0, 0);
  const auto scaled = [&unturned](std::int32_t scale) {
    Orientation out{};
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = static_cast<std::int16_t>((scale * unturned[k]) >> 9);
    return out;
  };
  EXPECT_EQ(model.orientation, scaled(640));
  EXPECT_EQ(model.inverse_orientation, fixed_point_inverse(scaled(640)));
  EXPECT_EQ(engine.terrain_changed, 1);
  for (int tick = 1; tick < 4; ++tick) ASSERT_TRUE(step());
  EXPECT_EQ(model.scale_word, 1024);
  EXPECT_EQ(model.opacity_word, 65535);
  EXPECT_EQ(model.orientation, scaled(1024));
  EXPECT_EQ(model.inverse_orientation, fixed_point_inverse(scaled(1024)));

  // Duration -1 spins until it is replaced.
  engine.model_effects.push_back(ModelEffect{1, -1, 512, 512, 1, 0, 0, -1, {0x100, -1}, 0, -1, 0, 0});
  for (int tick = 0; tick < 300; ++tick) ASSERT_TRUE(step());
  const std::array<std::uint16_t, 2> turned{static_cast<std::uint16_t>(300 * 0x100), 65536 - 300};
  EXPECT_EQ(engine.model_records[1].turn_words, turned);
  EXPECT_EQ(engine.model_records[1].orientation, model_orientation(turned[0], turned[1]));
  EXPECT_EQ(engine.model_records[1].progress_word, 0);
  ASSERT_EQ(engine.model_effects.size(), 1u);
  EXPECT_EQ(engine.model_effects[0].elapsed, 300);
}

TEST_F(ModelEffects, AnEndedEffectRemovesItsModelAndTheListShrinksFromTheEnd) {
  ASSERT_TRUE(start(0, -1, spec_of(0, 50)));
  ASSERT_TRUE(start(1, -1, spec_of(kEffectRemoveModel, 2)));
  ASSERT_TRUE(start(1, -1, spec_of(0, 2)));
  ASSERT_TRUE(step());
  ASSERT_TRUE(step());
  EXPECT_EQ(engine.model_records[1].model_key, 0);
  EXPECT_EQ(engine.model_animations.free_model_ids, (std::vector<std::int16_t>{1}));
  ASSERT_EQ(engine.model_effects.size(), 1u) << "both ended entries dropped from the end";
  EXPECT_EQ(engine.model_effects[0].elapsed, 2);

  // A freed entry in the middle stays until the entries after it are free.
  ASSERT_TRUE(start(0, -1, spec_of(0, 1)));
  ASSERT_TRUE(start(0, -1, spec_of(0, 100)));
  ASSERT_TRUE(step());
  ASSERT_EQ(engine.model_effects.size(), 3u);
  EXPECT_EQ(engine.model_effects[1].active, 0u);
}

TEST_F(ModelEffects, AnEndedEffectSucceedsTheActionThatAskedForIt) {
  // Action 5 (index 1) asked for the effect: it is waiting, deactivates on success and lists
  // action 6 to activate on success. Action 5 also names a second entry, which the lookup skips.
  const auto make_actions = [] {
    MapActions actions;
    MapAction other;
    other.id = 9;
    MapAction asker;
    asker.id = 5;
    asker.flags = kMapActionActive | kMapActionHasBeenActivated;
    asker.expiry = kExpiryOnSuccess;
    asker.due_tick = 64;
    asker.params.push_back(MapActionParam{{6}, "acos", kParamAction, 1});
    MapAction follower;
    follower.id = 6;
    follower.delay = 3;
    actions.actions = {other, asker, follower};
    actions.initialised = true;
    return actions;
  };
  MapActions actions = make_actions();
  ASSERT_EQ(start(0, 5, spec_of(0, 2)).value(), (ModelEffectStart{true, false}));
  ASSERT_TRUE(step(&actions));
  EXPECT_EQ(actions.actions, make_actions().actions) << "still running";
  ASSERT_TRUE(step(&actions));
  EXPECT_EQ(actions.actions[1].flags, kMapActionSucceeded | kMapActionHasBeenActivated)
      << "succeeded, then deactivated by its expiry";
  EXPECT_EQ(actions.actions[1].due_tick, 64) << "not activated again";
  EXPECT_EQ(actions.actions[2].flags, kMapActionActive | kMapActionHasBeenActivated | kMapActionWasJustActivated);
  EXPECT_EQ(actions.actions[2].due_tick, 3) << "activated at the tick handed in (0)";
  EXPECT_EQ(actions.actions[0], make_actions().actions[0]);
  EXPECT_TRUE(engine.model_effects.empty());

  // An effect asked for by no action, by an identifier no action has, or by one whose low 16
  // bits are 0 ends without touching the actions.
  for (const std::int32_t asker : {-1, 77, 0x10000}) {
    SCOPED_TRACE(asker);
    MapActions untouched = make_actions();
    ASSERT_TRUE(start(0, asker, spec_of(0, 1)));
    ASSERT_TRUE(step(&untouched));
    EXPECT_EQ(untouched.actions, make_actions().actions);
    EXPECT_TRUE(engine.model_effects.empty());
  }
}

TEST_F(ModelEffects, AProjectileAtTheStartNeedsItsDefinition) {
  ModelEffectSpec asked = spec_of(kEffectProjectile, 10);
  asked.projectile = common::TagId("bolt");
  EXPECT_EQ(start(1, 3, asked).value(), (ModelEffectStart{true, true}));
  EXPECT_EQ(start(1, -1, asked).value(), (ModelEffectStart{true, false}));
  engine.tag_tables.projectiles.insert_or_assign(common::TagId("bolt"), nullptr);
  EXPECT_EQ(start(1, 3, asked).error(), (EngineError{"proj bolt (or its obje) not loaded", 299}))
      << "the projectile code makes it and finds no definition";
  EXPECT_EQ(engine.model_effects.size(), 3u);
}

TEST(WorldlessTickHost, AFlagThatFliesHasNoSimulation) {
  EngineWorld engine = empty_engine_world();
  std::uint32_t state = 1;
  DrawCounts counts;
  std::uint64_t total = 0;
  std::optional<MapActions> pending;
  std::optional<MovementModel> record;
  DetachedRun run{engine, EngineRng(state, counts, total), pending, 0, 17, record};
  WorldlessTickHost host;
  EXPECT_EQ(host.bump_ball(run, 5, 64).error(),
            (EngineError{"monster 17: bumps a flag that flies, with no simulation", 73}));
  EXPECT_EQ(host.create_projectile(run, ProjectileRequest{}).error().site, 299u) << "not loaded";
  EXPECT_FALSE(host.step_projectile(run, 4).value().has_value());
  EXPECT_EQ(state, 1u);
}

}  // namespace
}  // namespace tamarack::sim
