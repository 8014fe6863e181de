#include "tamarack/sim/sim_tag_loader.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "tamarack/common/bytes.hpp"
#include "tamarack/sim/tag_ref.hpp"

namespace tamarack::sim {
namespace {

using common::be_or_zero;
using common::TagId;

struct ClassInfo {
  TagId code;
  std::size_t min_size;
};

constexpr std::array<ClassInfo, kSimTagClassCount> kClasses = {{
    {kClassMedia, 88},
    {kClassProjectileGroup, 512},
    {kClassProjectile, 256},
    {kClassArtifact, 168},
    {kClassMonster, 548},
    {kClassUnit, 8},
    {kClassScenery, 32},
    {kClassCore, 8},
    {kClassLocalGroup, 8},
    {kClassMeshEffect, 20},
    {kClassLightning, 8},
    {kClassParticles, 8},
    {kClassModel, 8},
    {kClassGeometry, 8},
    {kClassConnector, 8},
}};

constexpr std::size_t kArtifactClassCount = 7;

// How a reference's outcome reaches the tag holding it.
enum class Use : std::uint8_t {
  Required,  // a failure fails the tag at once
  Counted,   // the walk goes on; the tag fails at the end
  Ignored,
  Result,    // its outcome is the tag's
};

enum class OpKind : std::uint8_t {
  Walk,              // walk (class, id)
  FailNow,           // the tag fails at once
  FailIfCounted,     // fail at once when a counted reference failed so far
  MustExist,         // fetch (code, id) to test it exists; missing fails at once
  RememberMissing,   // fetch (code, id); missing is remembered
  FailIfRemembered,  // fail at once when a remembered fetch was missing
  NoteCollection,    // fetch the collection; when it exists (and `insert`), record it without a core
  RecordCore,        // record the collection with this core tag unless it is known
  UnitThenMonster,   // walk the unit; then the monster it names (or `id` when it fails), ignored
};

struct Op {
  OpKind kind = OpKind::Walk;
  SimTagClass cls = SimTagClass::Media;
  Use use = Use::Required;
  TagId id;
  TagId code;
  bool insert = false;
};

enum class Absent : std::uint8_t { AllOnes, ZeroOrAllOnes, Never };

bool absent(TagId id, Absent rule) {
  switch (rule) {
    case Absent::AllOnes:
      return id.be() == 0xFFFFFFFFu;
    case Absent::ZeroOrAllOnes:
      return !tag_ref_present(id);
    case Absent::Never:
      return false;
  }
  return false;
}

constexpr TagId kAllOnes = TagId::from_be(0xFFFFFFFFu);

// The walker of one tag, built from its bytes (which are dropped once the ops exist).
class OpBuilder {
 public:
  OpBuilder(common::Bytes bytes, std::vector<Op>& ops) : bytes_(bytes), ops_(ops) {}

  TagId id_at(std::uint64_t offset) const { return read_tag_id(bytes_, offset); }
  std::uint32_t u32(std::uint64_t offset) const { return be_or_zero<std::uint32_t>(bytes_, offset); }
  std::int16_t i16(std::uint64_t offset) const { return be_or_zero<std::int16_t>(bytes_, offset); }
  std::size_t size() const { return bytes_.size(); }

  void walk(SimTagClass cls, std::uint64_t offset, Absent rule, Use use) { walk_id(cls, id_at(offset), rule, use); }
  void walk_id(SimTagClass cls, TagId id, Absent rule, Use use) {
    if (absent(id, rule)) return;
    ops_.push_back(Op{OpKind::Walk, cls, use, id, {}, false});
  }
  // A reference whose all-ones value fails the tag, walked as required otherwise.
  void walk_or_fail(SimTagClass cls, std::uint64_t offset) {
    const TagId id = id_at(offset);
    if (id == kAllOnes) {
      op(OpKind::FailNow);
    } else {
      walk_id(cls, id, Absent::Never, Use::Required);
    }
  }
  void fetch(OpKind kind, TagId code, TagId id) { ops_.push_back(Op{kind, SimTagClass::Media, Use::Required, id, code, false}); }
  void op(OpKind kind, TagId id = {}, bool insert = false) {
    ops_.push_back(Op{kind, SimTagClass::Media, Use::Required, id, {}, insert});
  }

 private:
  common::Bytes bytes_;
  std::vector<Op>& ops_;
};

void projectile_entries(OpBuilder& b) {
  const std::int64_t stated = std::max<std::int16_t>(b.i16(4), 0);
  const std::int64_t fitting = (static_cast<std::int64_t>(b.size()) - 32) / 32;
  const std::int64_t count = std::min(stated, fitting);
  for (std::int64_t k = 0; k < count; ++k) {
    const std::uint64_t entry = 32 + 32 * static_cast<std::uint64_t>(k);
    b.walk(SimTagClass::Projectile, entry, Absent::Never, Use::Required);
    if (b.size() >= entry + 28) b.walk(SimTagClass::Projectile, entry + 24, Absent::ZeroOrAllOnes, Use::Ignored);
  }
}

// The projectiles, groups and artifact a projectile leads to, each counted.
void projectile_references(OpBuilder& b) {
  b.walk(SimTagClass::Projectile, 20, Absent::AllOnes, Use::Counted);
  b.walk(SimTagClass::ProjectileGroup, 16, Absent::AllOnes, Use::Counted);
  b.walk(SimTagClass::Artifact, 120, Absent::ZeroOrAllOnes, Use::Counted);
  b.walk(SimTagClass::Projectile, 92, Absent::AllOnes, Use::Counted);
  b.walk(SimTagClass::ProjectileGroup, 96, Absent::AllOnes, Use::Counted);
  b.walk(SimTagClass::ProjectileGroup, 124, Absent::ZeroOrAllOnes, Use::Counted);
  b.walk(SimTagClass::ProjectileGroup, 128, Absent::ZeroOrAllOnes, Use::Counted);
}

// The projectile and groups of a scenery tag, each counted.
void scenery_references(OpBuilder& b) {
  b.walk(SimTagClass::Projectile, 12, Absent::AllOnes, Use::Counted);
  b.walk(SimTagClass::ProjectileGroup, 24, Absent::AllOnes, Use::Counted);
  b.walk(SimTagClass::ProjectileGroup, 28, Absent::AllOnes, Use::Counted);
}

// The sixteen projectile groups of a media tag, each counted.
void media_groups(OpBuilder& b) {
  for (std::uint64_t at = 24; at <= 84; at += 4) b.walk(SimTagClass::ProjectileGroup, at, Absent::AllOnes, Use::Counted);
}

void monster_references(OpBuilder& b, bool local_group) {
  const std::int16_t attacks = std::min<std::int16_t>(std::max<std::int16_t>(b.i16(136), 0), 4);
  for (std::int16_t k = 0; k < attacks; ++k) {
    b.walk(SimTagClass::Projectile, 144 + 64 * static_cast<std::uint64_t>(k), Absent::AllOnes, Use::Required);
  }
  for (const std::uint64_t at : {404, 420, 60, 416, 488, 484}) b.walk(SimTagClass::ProjectileGroup, at, Absent::AllOnes, Use::Required);
  for (const std::uint64_t at : {516, 528, 544}) b.walk(SimTagClass::ProjectileGroup, at, Absent::ZeroOrAllOnes, Use::Required);
  b.walk(SimTagClass::Projectile, 492, Absent::AllOnes, Use::Required);
  if (local_group) b.walk(SimTagClass::LocalGroup, 520, Absent::ZeroOrAllOnes, Use::Required);
}

void artifact_references(OpBuilder& b, std::int32_t version) {
  const std::uint32_t flags = b.u32(0);
  if (version >= 1721 && (flags & (1u << 17)) != 0) {
    for (const std::uint64_t at : {28, 32, 36, 40}) b.walk(SimTagClass::Projectile, at, Absent::ZeroOrAllOnes, Use::Required);
  }
  if ((flags & (1u << 2)) != 0 && b.size() >= 156) {
    const TagId id = b.id_at(152);
    if (id != kAllOnes) {
      if (version >= 1721 && (flags & (1u << 19)) != 0) {
        b.op(OpKind::UnitThenMonster, id);
      } else {
        b.walk_id(SimTagClass::Monster, id, Absent::Never, Use::Ignored);
      }
    }
  }
  if ((flags & (1u << 8)) != 0 && version >= 1511) b.walk(SimTagClass::Monster, 4, Absent::AllOnes, Use::Ignored);
  b.walk(SimTagClass::Projectile, 88, Absent::AllOnes, Use::Result);
}

void loader_ops(OpBuilder& b, SimTagClass cls, std::int32_t version) {
  switch (cls) {
    case SimTagClass::Media:
      b.walk_or_fail(SimTagClass::Core, 4);
      media_groups(b);
      if (b.size() >= 104) b.walk(SimTagClass::LocalGroup, 100, Absent::ZeroOrAllOnes, Use::Counted);
      break;
    case SimTagClass::ProjectileGroup:
      b.walk(SimTagClass::MeshEffect, 8, Absent::ZeroOrAllOnes, Use::Counted);
      b.walk(SimTagClass::LocalGroup, 16, Absent::ZeroOrAllOnes, Use::Counted);
      b.op(OpKind::FailIfCounted);
      projectile_entries(b);
      break;
    case SimTagClass::Projectile: {
      b.fetch(OpKind::MustExist, kClassObject, b.id_at(28));
      const std::uint32_t flags = b.u32(0);
      const TagId collection = b.id_at(4);
      if (collection != kAllOnes) b.op(OpKind::NoteCollection, collection, (flags & 1u) == 0);
      if ((flags & (1u << 24)) != 0) b.walk(SimTagClass::Lightning, 52, Absent::AllOnes, Use::Counted);
      projectile_references(b);
      b.walk(SimTagClass::LocalGroup, 136, Absent::ZeroOrAllOnes, Use::Counted);
      break;
    }
    case SimTagClass::Artifact:
      artifact_references(b, version);
      break;
    case SimTagClass::Monster:
      monster_references(b, true);
      break;
    case SimTagClass::Unit:
      // Both slots are walked, the second also when the first failed.
      b.walk(SimTagClass::Monster, 0, Absent::Never, Use::Counted);
      b.walk(SimTagClass::Core, 4, Absent::Never, Use::Counted);
      break;
    case SimTagClass::Scenery: {
      const TagId object = b.id_at(8);
      if (object != kAllOnes) b.fetch(OpKind::RememberMissing, kClassObject, object);
      b.walk_or_fail(SimTagClass::Core, 4);
      b.op(OpKind::FailIfRemembered);
      scenery_references(b);
      break;
    }
    case SimTagClass::Core:
      if (b.i16(4) <= 0) {
        b.op(OpKind::FailNow);
        break;
      }
      b.fetch(OpKind::MustExist, kClassCollection, b.id_at(0));
      b.op(OpKind::RecordCore, b.id_at(0));
      break;
    case SimTagClass::LocalGroup:
    case SimTagClass::Lightning:
    case SimTagClass::Geometry:
    case SimTagClass::Connector:
      b.walk(SimTagClass::Core, 4, Absent::AllOnes, Use::Result);
      break;
    case SimTagClass::MeshEffect:
      b.walk(SimTagClass::Core, 16, Absent::AllOnes, Use::Result);
      break;
    case SimTagClass::Model:
      b.walk(SimTagClass::Geometry, 4, Absent::AllOnes, Use::Result);
      break;
    case SimTagClass::Particles:
      b.walk_or_fail(SimTagClass::Core, 4);
      if (b.size() >= 92) b.walk(SimTagClass::LocalGroup, 88, Absent::ZeroOrAllOnes, Use::Result);
      break;
  }
}

void collector_ops(OpBuilder& b, SimTagClass cls, std::int32_t version) {
  switch (cls) {
    case SimTagClass::Media:
      media_groups(b);
      break;
    case SimTagClass::ProjectileGroup:
      if (const TagId id = b.id_at(8); tag_ref_present(id)) b.fetch(OpKind::MustExist, kClassMeshEffect, id);
      if (const TagId id = b.id_at(16); tag_ref_present(id)) b.fetch(OpKind::MustExist, kClassLocalGroup, id);
      projectile_entries(b);
      break;
    case SimTagClass::Projectile:
      b.fetch(OpKind::MustExist, kClassObject, b.id_at(28));
      projectile_references(b);
      break;
    case SimTagClass::Artifact:
      artifact_references(b, version);
      break;
    case SimTagClass::Monster:
      monster_references(b, false);
      break;
    case SimTagClass::Unit:
      b.walk(SimTagClass::Monster, 0, Absent::Never, Use::Result);
      break;
    case SimTagClass::Scenery:
      scenery_references(b);
      break;
    default:
      break;
  }
}

struct Frame {
  TagKey key;
  std::vector<Op> ops;
  std::size_t pc = 0;
  bool counted_failed = false;
  bool object_missing = false;
  bool unit_walked = false;  // UnitThenMonster: the unit's walk has returned
};

// One walk over the tags: the loader's or the artifact collector's.
class Walk {
 public:
  Walk(const SimTagSource& source, TagOutcomes& outcomes, std::int32_t version,
       DeterministicHashMap<TagId, std::optional<TagId>>* collection_cores, std::vector<ArtifactTag>* artifacts)
      : source_(source), outcomes_(outcomes), version_(version), collection_cores_(collection_cores), artifacts_(artifacts) {}

  bool run(SimTagClass cls, TagId id) {
    if (const auto known = enter(cls, id)) return *known;
    std::optional<bool> delivered;
    while (true) {
      std::optional<bool> finished;
      if (delivered) {
        finished = deliver(stack_.back(), *delivered);
        delivered.reset();
      }
      if (!finished) {
        const Step step = advance(stack_.back());
        if (const auto* child = std::get_if<Child>(&step)) {
          // enter() may push a frame; the top frame is then the child's.
          delivered = enter(child->cls, child->id);
          continue;
        }
        finished = std::get<bool>(step);
      }
      const TagKey key = stack_.back().key;
      stack_.pop_back();
      if (!*finished) outcomes_.insert_or_assign(key, true);
      if (stack_.empty()) return *finished;
      delivered = finished;
    }
  }

 private:
  struct Child {
    SimTagClass cls;
    TagId id;
  };
  using Step = std::variant<Child, bool>;

  bool collecting() const { return artifacts_ != nullptr; }

  // The outcome when it is known without walking; otherwise the tag's frame is pushed.
  std::optional<bool> enter(SimTagClass cls, TagId id) {
    const auto index = static_cast<std::size_t>(cls);
    if (collecting() && index >= kArtifactClassCount) return false;
    const ClassInfo& info = kClasses[index];
    const TagKey key{info.code, id};
    if (const bool* failed = outcomes_.find(key)) return !*failed;
    std::optional<TagBytes> bytes = source_.fetch(info.code, id);
    if (!bytes || bytes->size() < info.min_size) return false;
    // Entered as loaded before its walker runs, so that a cycle back to it stops there.
    outcomes_.insert_or_assign(key, false);
    if (collecting() && cls == SimTagClass::Artifact) artifacts_->push_back(ArtifactTag{id, *bytes});
    Frame frame;
    frame.key = key;
    OpBuilder builder(*bytes, frame.ops);
    if (collecting()) {
      collector_ops(builder, cls, version_);
    } else {
      loader_ops(builder, cls, version_);
    }
    stack_.push_back(std::move(frame));
    return std::nullopt;
  }

  bool exists(TagId code, TagId id) const { return source_.fetch(code, id).has_value(); }

  // Runs the ops from the frame's position until one needs a child walk or the frame ends.
  Step advance(Frame& f) {
    for (; f.pc < f.ops.size(); ++f.pc) {
      const Op& op = f.ops[f.pc];
      switch (op.kind) {
        case OpKind::Walk:
          return Child{op.cls, op.id};
        case OpKind::UnitThenMonster:
          if (!f.unit_walked) return Child{SimTagClass::Unit, op.id};
          if (op.code == kAllOnes) break;  // the unit names no monster
          return Child{SimTagClass::Monster, op.code};
        case OpKind::FailNow:
          return false;
        case OpKind::FailIfCounted:
          if (f.counted_failed) return false;
          break;
        case OpKind::MustExist:
          if (!exists(op.code, op.id)) return false;
          break;
        case OpKind::RememberMissing:
          if (!exists(op.code, op.id)) f.object_missing = true;
          break;
        case OpKind::FailIfRemembered:
          if (f.object_missing) return false;
          break;
        case OpKind::NoteCollection:
          if (exists(kClassCollection, op.id) && op.insert) collection_cores_->try_emplace(op.id, std::nullopt);
          break;
        case OpKind::RecordCore:
          collection_cores_->try_emplace(op.id, f.key.id);
          break;
      }
    }
    return !f.counted_failed;
  }

  // Hands a child's outcome to the op that asked for it; gives the frame's outcome when it ends.
  std::optional<bool> deliver(Frame& f, bool ok) {
    Op& op = f.ops[f.pc];
    if (op.kind == OpKind::UnitThenMonster && !f.unit_walked) {
      f.unit_walked = true;
      op.code = op.id;
      if (ok) {
        // The monster the unit names: its first id (all ones when the unit is shorter).
        const auto unit = source_.fetch(kClassUnit, op.id);
        op.code = unit && unit->size() >= 4 ? TagId::from_bytes(unit->data()) : kAllOnes;
      }
      return std::nullopt;
    }
    ++f.pc;
    if (op.kind == OpKind::UnitThenMonster) return std::nullopt;  // the monster's walk is ignored
    switch (op.use) {
      case Use::Required:
        if (!ok) return false;
        break;
      case Use::Counted:
        if (!ok) f.counted_failed = true;
        break;
      case Use::Ignored:
        break;
      case Use::Result:
        return ok && !f.counted_failed;
    }
    return std::nullopt;
  }

  const SimTagSource& source_;
  TagOutcomes& outcomes_;
  std::int32_t version_;
  DeterministicHashMap<TagId, std::optional<TagId>>* collection_cores_;
  std::vector<ArtifactTag>* artifacts_;
  std::vector<Frame> stack_;
};

}  // namespace

common::TagId sim_tag_class_code(SimTagClass c) noexcept { return kClasses[static_cast<std::size_t>(c)].code; }

std::size_t sim_tag_min_size(SimTagClass c) noexcept { return kClasses[static_cast<std::size_t>(c)].min_size; }

bool load_sim_tag(SimTagLoader& loader, SimTagClass c, common::TagId id) {
  Walk walk(*loader.source, loader.outcomes, loader.gameplay_version, &loader.collection_cores, nullptr);
  return walk.run(c, id);
}

bool collect_artifact_tags(ArtifactTagCollector& collector, SimTagClass c, common::TagId id) {
  Walk walk(*collector.source, collector.outcomes, collector.gameplay_version, nullptr, &collector.artifacts);
  return walk.run(c, id);
}

}  // namespace tamarack::sim
