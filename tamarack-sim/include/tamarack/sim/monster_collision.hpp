#pragma once
// The movement code's steps a walking monster goes through: the terrain under it, its collision
// step and the move it makes, turning toward a point, a fresh motion for a new path and the
// slowed flag. They arrive with the movement code; until then nothing collides, nothing moves
// and the terrain gives no type.

#include <cstdint>
#include <optional>
#include <span>

#include "tamarack/sim/engine_error.hpp"
#include "tamarack/sim/engine_rng.hpp"
#include "tamarack/sim/passability.hpp"
#include "tamarack/sim/spatial_grid.hpp"
#include "tamarack/sim/world.hpp"

namespace tamarack::sim {

// The collision step of a walking monster (hook 11): its model moves by its step against the
// terrain (none: straight) and the things around; gives the step flags.
EngineResult<std::uint32_t> collide_monster_step(EngineWorld& world, std::uint64_t monster, MonsterActionState& state,
                                                 const Terrain* terrain);

// Turns the monster (and its movement model when in its slot) toward the point; draws nothing.
void face_point(EngineWorld& world, std::uint64_t monster, std::uint8_t flag, WorldPoint point);
// Applies a new order to the monster's flag words: a one-point path at its own position changes
// nothing else. Order flags: 0x1 walk, 0x2 run, 0x4 keep the attack state, 0x20 into flags2 bit 10.
EngineResult<void> reset_monster_motion(EngineWorld& world, std::uint64_t monster, std::span<const PathPoint> points,
                                        std::uint16_t flags);
void update_slowed_flag(EngineWorld& world, std::uint64_t monster, std::int32_t distance);

// The media state a monster's body keeps in bits 4-8 of its object flags.
inline constexpr std::uint32_t kMediaStateMask = 0x1F0;
inline constexpr std::uint32_t kMediaDry = 16;
inline constexpr std::uint32_t kMediaWading = 80;
inline constexpr std::uint32_t kMediaUnder = 208;
// Body flag bit 23: a contact sequence was started (the walk waits for it).
inline constexpr std::uint32_t kContactSequenceStarted = 0x800000;

inline constexpr std::uint32_t kNoMediaDefinitionCode = 238;

// The number of media edges of the point's row left of its column (odd: in media).
std::uint32_t media_edges_at(const MediaGrid& grid, std::int32_t x, std::int32_t y) noexcept;

struct MediaDepth {
  std::int32_t height = 0;
  std::uint32_t media_edges = 0;

  friend bool operator==(const MediaDepth&, const MediaDepth&) = default;
};

// The ground under the point for the monster (the media surface while its body flag 0x1000 is
// set), with the media edge count when its cell holds media.
MediaDepth monster_media_depth(const EngineWorld& world, std::uint64_t monster, std::int32_t x, std::int32_t y,
                               std::int32_t default_height);
MediaDepth monster_media_depth_here(const EngineWorld& world, std::uint64_t monster, std::int32_t x, std::int32_t y);

// The definition words the motion step reads: the sequence a contact or a long idle starts (-1
// removes the monster instead), and the floating and movement bytes.
struct MotionDefinitionWords {
  std::int16_t contact_sequence = -1;
  bool floating = false;
  std::uint8_t float_byte = 0;
  std::uint8_t movement_byte = 0;
};
MotionDefinitionWords motion_definition_words(const MonsterDefinition& definition) noexcept;

// The sequence step after a plain step. The frame itself is stepped once a tick by the engine
// tick, before the motion step, so this leaves it alone.
EngineResult<void> update_monster_sequence(EngineWorld& world, std::uint64_t monster, MovementModel& model);

// The class-6 contact of a step: true when the world's object list holds the touched object as
// present and active (its contact then ran).
class ObjectContactHandler {
 public:
  virtual EngineResult<bool> touched(std::uint16_t object_id) = 0;

 protected:
  ~ObjectContactHandler() = default;
};

// Step flags of a walking step.
inline constexpr std::uint32_t kStepContact = 0x4;
inline constexpr std::uint32_t kStepSecondContact = 0x8;
inline constexpr std::uint32_t kStepEnteredMedia = 0x100;
inline constexpr std::uint32_t kStepLeftMedia = 0x200;

// The sequence choice after a step's contacts.
enum class ContactSequence : std::uint8_t { Idle = 0, Contact = 1, Step = 2 };

// The footprint or splash of a finished step: none after a contact or a slide (step flags 0x4
// or 0x10) or when the definition's flags have 0xC. A foot in media while the body
// is wading makes a splash ("monster {} in media without a media definition" (238) on a map
// whose media has no definition); a foot on dry ground in step states 7, 9 or 10 leaves a
// footstep event.
EngineResult<void> leave_footprint(EngineWorld& world, std::uint64_t monster, const MovementModel& model,
                                   std::uint32_t step_flags);

// The sequence after a step's contacts: Contact starts the contact sequence once (timer 10),
// Step steps the current sequence, Idle counts the idle counter and on its 30th step starts the
// contact sequence (timer 30) unless the monster is engaged.
EngineResult<void> run_contact_sequence(EngineWorld& world, std::uint64_t monster, MovementModel& model,
                                        ContactSequence choice, EngineRng rng);

// The moving monster's own descriptor and summaries, set up once per walking step.
struct MonsterStepSetup {
  CellItem own;
  ModelMonsterSummary summary;
  DefinitionSummary definition;
};

inline constexpr std::uint32_t kTooManyMonstersCode = 338;

// "more monsters than path records (new_datum can fail)" (338) with more than 400 monsters; the
// summaries' errors unchanged.
EngineResult<MonsterStepSetup> prepare_monster_step(const EngineWorld& world, std::uint64_t monster,
                                                    const MovementModel& model);

// What the contacts at a candidate point decided: a push to `x`, `y`, the contact flags (0x4
// and the touched object id << 16 on a first touch, 0x8 on a second, 0x40 passed on), whether
// the step is blocked, whether a probed monster stands within reach, and the ground at the
// pushed point.
struct ContactResult {
  bool moved = false;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t flags = 0;
  bool blocked = false;
  bool touching = false;
  MediaDepth depth;

  friend bool operator==(const ContactResult&, const ContactResult&) = default;
};

struct ContactQuery {
  std::uint64_t monster = 0;
  const MonsterStepSetup* setup = nullptr;
  PathPoint start;
  PathPoint candidate;
  std::int32_t candidate_height = 0;
};

// The contacts of the step from `start` to `candidate` with what stands in the 2 × 2 cells
// around the candidate. The lookups' errors (317, 398) unchanged.
EngineResult<ContactResult> resolve_monster_contacts(const EngineWorld& world, const ContactQuery& query);

// The per-point test of a walking step: the ground at the point, then its contacts.
class WalkPointTest final : public TerrainObjectCheck {
 public:
  WalkPointTest(const EngineWorld& world, std::uint64_t monster, const MonsterStepSetup& setup, PathPoint start,
                std::int32_t height) noexcept
      : world_(world), monster_(monster), setup_(setup), start_(start), height_(height) {}
  EngineResult<ObjectCheckAnswer> check(std::int32_t tx, std::int32_t ty) override;

 private:
  const EngineWorld& world_;
  std::uint64_t monster_;
  const MonsterStepSetup& setup_;
  PathPoint start_;
  std::int32_t height_;
};
EngineResult<ObjectCheckAnswer> test_walk_point(const EngineWorld& world, std::uint64_t monster,
                                                const MonsterStepSetup& setup, PathPoint start, std::int32_t height,
                                                PathPoint point);

// Moves the model by its step: without a mover straight, with one against the terrain and the
// things around (a stuck step sets flags bit 5), keeping the body's height and media state.
// Gives the step flags (0x100 entered media, 0x200 left it, besides the terrain step's).
EngineResult<std::uint32_t> advance_monster_motion(EngineWorld& world, std::uint64_t monster, MovementModel& model,
                                                   MoverRecord* mover);

// After a step: footprints and splashes, the contact with the touched thing (an attack check
// on a monster; `handler` for a class-6 object) and the sequence. Gives 1 when an attack began.
EngineResult<std::uint8_t> finish_monster_step(EngineWorld& world, std::uint64_t monster, MovementModel& model,
                                               std::uint32_t step_flags, EngineRng rng,
                                               ObjectContactHandler* handler);

}  // namespace tamarack::sim
