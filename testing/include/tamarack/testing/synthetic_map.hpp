#pragma once
// A synthetic base-game map for simulation tests: a mesh of a few 32 × 32-cell submeshes with
// heights, a unit palette and unit markers, optional scenery, and per unit type the 'unit',
// 'mons', 'core', '.256' and 'obje' tags the simulation reads. Any tag can be dropped or cut
// short. The defaults keep a load simple: no wind, weather, media, connectors, map actions,
// projectile markers or ground-blocking scenery; every palette entry suits every game type; the
// 'mons' tags name no projectiles, projectile groups or behaviours.
//
// Layouts the fixture writes beyond the mesh builder's: a palette entry holds its kind at 0, its
// palette flags at 2, the tag at 4, the team at 8 and the game-type mask at 10; a marker holds
// its flags at 0, its minimum difficulty at 10 and its three orientation words at 54, 56 and 58
// (the facing is the second).

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tamarack/testing/byte_builder.hpp"
#include "tamarack/testing/collection_builder.hpp"
#include "tamarack/testing/geometry_builder.hpp"
#include "tamarack/testing/map_action_table_builder.hpp"
#include "tamarack/testing/mesh_tag_builder.hpp"

namespace tamarack::testing {

// One tag the fixture hands to the test's tag source.
struct FixtureTag {
  std::string class_code;
  std::string id;
  std::vector<std::uint8_t> bytes;
};

// Settable fields of a 548-byte 'mons' tag, written over its defaults.
class MonsTagBuilder {
 public:
  static constexpr std::size_t kSize = 548;

  MonsTagBuilder& u8(std::size_t at, std::uint8_t v) { return patch(at, {v}); }
  MonsTagBuilder& u16(std::size_t at, std::uint16_t v) {
    return patch(at, {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
  }
  MonsTagBuilder& i16(std::size_t at, std::int16_t v) { return u16(at, static_cast<std::uint16_t>(v)); }
  MonsTagBuilder& u32(std::size_t at, std::uint32_t v) {
    return patch(at, {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                      static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
  }
  MonsTagBuilder& tag(std::size_t at, std::string_view id) {
    return patch(at, {static_cast<std::uint8_t>(id[0]), static_cast<std::uint8_t>(id[1]), static_cast<std::uint8_t>(id[2]),
                      static_cast<std::uint8_t>(id[3])});
  }
  MonsTagBuilder& flags(std::uint32_t v) { return u32(0, v); }
  // Sequence word j (0 to 18) at byte 8 + 2j; word 0 is the base sequence and rest A.
  MonsTagBuilder& sequence_word(std::size_t j, std::int16_t v) { return i16(8 + 2 * j, v); }
  // Attack k's projectile (at 144 + 64k) and its four sequence words (at 154, 162, 170, 178).
  MonsTagBuilder& attack(std::size_t k, std::string_view projectile, std::array<std::int16_t, 4> sequences) {
    tag(144 + 64 * k, projectile);
    for (std::size_t i = 0; i < 4; ++i) i16(154 + 8 * i + 64 * k, sequences[i]);
    return *this;
  }
  MonsTagBuilder& attack_count(std::int16_t n) { return i16(136, n); }
  // Both speed words: 124 (the movement header's) and 126 (the definition's).
  MonsTagBuilder& speed(std::int16_t v) { return i16(124, v).i16(126, v); }
  // Terrain type t: avoid byte A (72 + t) and speed factor B (92 + t).
  MonsTagBuilder& terrain(std::size_t type, std::uint8_t avoid, std::uint8_t speed_factor) {
    return u8(72 + type, avoid).u8(92 + type, speed_factor);
  }
  MonsTagBuilder& monster_class(std::int16_t v) { return i16(438, v); }
  // The terrain types a unit of this type cannot enter: their speed factors are 0 (from gameplay
  // version 1701 on that is what the blocked-terrain mask is built from).
  MonsTagBuilder& blocked_types(std::uint16_t mask) {
    for (std::size_t type = 0; type < 16; ++type) {
      if (((mask >> type) & 1u) != 0) u8(92 + type, 0);
    }
    return *this;
  }

  // The tag: collection at 4, object at 132, every reference absent, base sequence 0 and the other
  // sequence words none, speed 20, every terrain walkable, then the fields set.
  std::vector<std::uint8_t> build(std::string_view collection, std::string_view object) const {
    ByteBuilder b;
    b.zeros(kSize);
    std::vector<std::uint8_t> t = std::move(b).bytes();
    const auto put = [&t](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
      std::size_t i = at;
      for (std::uint8_t v : bytes) t[i++] = v;
    };
    const auto put_id = [&](std::size_t at, std::string_view id) {
      put(at, {static_cast<std::uint8_t>(id[0]), static_cast<std::uint8_t>(id[1]), static_cast<std::uint8_t>(id[2]),
               static_cast<std::uint8_t>(id[3])});
    };
    put_id(4, collection);
    for (std::size_t j = 1; j < 19; ++j) put(8 + 2 * j, {0xFF, 0xFF});
    put(124, {0, 20});
    put(126, {0, 20});
    put_id(132, object);
    for (std::size_t k = 0; k < 4; ++k) put(144 + 64 * k, {0xFF, 0xFF, 0xFF, 0xFF});
    for (std::size_t at : {60, 404, 416, 420, 484, 488, 492}) put(at, {0xFF, 0xFF, 0xFF, 0xFF});
    for (std::size_t type = 0; type < 16; ++type) t[92 + type] = 100;
    for (const auto& [at, bytes] : patches_) {
      for (std::size_t i = 0; i < bytes.size(); ++i) t.at(at + i) = bytes[i];
    }
    return t;
  }

 private:
  MonsTagBuilder& patch(std::size_t at, std::vector<std::uint8_t> bytes) {
    patches_.emplace_back(at, std::move(bytes));
    return *this;
  }
  std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> patches_;
};

// A sequence of a unit type's collection. The key values are stored raw: with the default scale
// a stored value of (k << 16) decodes to the key 10 × k.
struct SyntheticSequence {
  std::int16_t views = 1;
  std::int16_t frames = 4;
  std::int16_t ticks_per_frame = 2;
  std::uint16_t start_frame = 0;
  std::uint16_t mode = 0;
  std::uint16_t period = 0;
  std::int32_t key_x = 0;
  std::int32_t key_y = 0;
  std::int32_t key_z = 0;
};

// A unit type: its tag ids (each four characters), its collection's sequences and its 'mons'
// fields. Unit types may share a collection (the first one's sequences describe it) or a core.
struct SyntheticUnitType {
  std::string unit = "unt0";
  std::string mons = "mon0";
  std::string core = "cor0";
  std::string collection = "col0";
  std::string object = "obj0";
  std::vector<SyntheticSequence> sequences = std::vector<SyntheticSequence>(4);
  MonsTagBuilder mons_fields;
};

struct SyntheticPaletteEntry {
  std::uint16_t kind = 3;  // 3 unit, 1 scenery
  std::string tag;
  std::int16_t team = 0;
  std::uint16_t flags = 0;
  std::uint32_t game_types = 0xFFFFFFFFu;
};

struct SyntheticMarker {
  std::uint16_t kind = 3;
  std::int16_t palette_index = 0;  // among the entries of its kind
  std::uint16_t id = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::uint16_t facing = 0;
  std::uint32_t flags = 0;
  std::uint16_t minimum_difficulty = 0;
  std::uint16_t pitch = 0;  // the first orientation word
  std::uint16_t third = 0;  // the third
};

// A model: its 'mode' tag with a footprint (column, row, flags per anchor) and its 'geom' tag,
// whose vertices are the marked points. The shape's three points are the geometry's header
// points at 16, 88 and 94 (box corners a and b, then the model-space offset).
struct SyntheticModel {
  std::string mode = "mdl0";
  std::string geom = "geo0";
  std::vector<std::array<std::uint16_t, 3>> anchors;
  std::vector<std::array<std::int16_t, 3>> marked_points;
  std::array<std::int16_t, 3> point_a{0, 0, 0};
  std::array<std::int16_t, 3> point_b{512, 0, 512};
  std::array<std::int16_t, 3> point_c{0, 0, 0};
};

// A model animation: per frame a model (or a model tag that does not exist) and a variant.
struct SyntheticAnimation {
  std::string anim = "anm0";
  std::uint8_t flags = 0x08;  // 0x1 random start, 0x2 looping, 0x4 ping-pong, 0x8 playing
  std::uint16_t ticks_per_frame = 0;
  std::vector<std::pair<std::string, std::uint16_t>> frames;  // model tag id, variant
  std::optional<std::string> first_event;
  std::optional<std::string> second_event;
};

// A scenery type: its 'scen' tag names a core (at 4) and an object (at 8); the core names the
// collection.
struct SyntheticScenery {
  std::string scenery = "scn0";
  std::string core = "cor0";
  std::string collection = "col0";
  std::string object = "obj0";
  std::vector<SyntheticSequence> sequences = std::vector<SyntheticSequence>(1);
};

struct SyntheticMapData {
  std::vector<std::uint8_t> mesh;
  std::vector<FixtureTag> tags;
};

class SyntheticMap {
 public:
  // A grid of submesh_w × 32 by submesh_h × 32 cells, flat at height 0.
  explicit SyntheticMap(std::uint16_t submesh_w = 1, std::uint16_t submesh_h = 1) : mesh_(submesh_w, submesh_h) {}

  SyntheticMap& height(std::size_t x, std::size_t y, std::int16_t h) {
    mesh_.heights(x, y, h);
    return *this;
  }
  SyntheticMap& cell(std::size_t x, std::size_t y, std::array<std::uint16_t, 6> values) {
    mesh_.cell(x, y, values);
    return *this;
  }
  // The cell's terrain word (its third mesh word): triangle A's type in bits 0-3, B's in 4-7,
  // with the flag bits given (kMediaCell, kVoidCell), over flat ground at `ground`.
  static constexpr std::uint16_t kMediaCell = 0x0800;
  static constexpr std::uint16_t kVoidCell = 0x4000;
  SyntheticMap& terrain(std::size_t x, std::size_t y, std::uint8_t type_a, std::uint8_t type_b,
                        std::uint16_t flags = 0, std::int16_t ground = 0, std::int16_t media = 0) {
    const auto word = static_cast<std::uint16_t>(flags | ((type_b & 0xFu) << 4) | (type_a & 0xFu));
    mesh_.cell(x, y, {static_cast<std::uint16_t>(ground), 0, word, 0, static_cast<std::uint16_t>(media), 0});
    return *this;
  }
  // Both triangles of every cell of the inclusive rectangle.
  SyntheticMap& terrain_block(std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1, std::uint8_t type,
                              std::uint16_t flags = 0) {
    for (std::size_t y = y0; y <= y1; ++y) {
      for (std::size_t x = x0; x <= x1; ++x) terrain(x, y, type, type, flags);
    }
    return *this;
  }
  // The mesh's media tag (its first tag reference).
  SyntheticMap& media_tag(std::string_view id) { return header_id(140, id); }
  // Adds the unit type and a unit palette entry for it; gives the entry's index among the unit
  // entries (a marker's palette index).
  std::int16_t unit_type(SyntheticUnitType type, std::int16_t team = 0, std::uint16_t flags = 0,
                         std::uint32_t game_types = 0xFFFFFFFFu) {
    palette_.push_back(SyntheticPaletteEntry{3, type.unit, team, flags, game_types});
    units_.push_back(std::move(type));
    return static_cast<std::int16_t>(units_.size() - 1);
  }
  std::int16_t scenery_type(SyntheticScenery scenery) {
    palette_.push_back(SyntheticPaletteEntry{1, scenery.scenery, -1, 0, 0xFFFFFFFFu});
    scenery_.push_back(std::move(scenery));
    return static_cast<std::int16_t>(scenery_.size() - 1);
  }
  // Adds the model's tags and a kind-6 palette entry; gives its index among the kind-6 entries.
  std::int16_t model_type(SyntheticModel model) {
    palette_.push_back(SyntheticPaletteEntry{6, model.mode, -1, 0, 0xFFFFFFFFu});
    models_.push_back(std::move(model));
    return kind_count(6) - 1;
  }
  // Adds a model's tags without a palette entry (for animation frames).
  SyntheticMap& frame_model(SyntheticModel model) {
    models_.push_back(std::move(model));
    return *this;
  }
  std::int16_t animation_type(SyntheticAnimation animation) {
    palette_.push_back(SyntheticPaletteEntry{11, animation.anim, -1, 0, 0xFFFFFFFFu});
    animations_.push_back(std::move(animation));
    return kind_count(11) - 1;
  }
  // Any further tag as given.
  SyntheticMap& tag(std::string class_code, std::string id, std::vector<std::uint8_t> bytes) {
    extra_tags_.push_back(FixtureTag{std::move(class_code), std::move(id), std::move(bytes)});
    return *this;
  }
  SyntheticMap& header_u32(std::size_t at, std::uint32_t v) {
    mesh_.header_u32(at, v);
    return *this;
  }
  SyntheticMap& header_id(std::size_t at, std::string_view id) {
    mesh_.header_bytes(at, {static_cast<std::uint8_t>(id[0]), static_cast<std::uint8_t>(id[1]),
                            static_cast<std::uint8_t>(id[2]), static_cast<std::uint8_t>(id[3])});
    return *this;
  }
  // A connector record: its post ids and the post count stored with them.
  SyntheticMap& connector(const std::vector<std::uint16_t>& posts, std::uint16_t count) {
    mesh_.connector(posts, count);
    return *this;
  }
  // The map's action table.
  SyntheticMap& map_actions(const MapActionTableBuilder& table) {
    mesh_.actions(table.count(), table.section());
    return *this;
  }
  SyntheticMap& palette_entry(SyntheticPaletteEntry entry) {
    palette_.push_back(std::move(entry));
    return *this;
  }
  SyntheticMap& marker(SyntheticMarker m) {
    markers_.push_back(m);
    return *this;
  }
  // Leaves a tag out, or keeps only its first `length` bytes.
  SyntheticMap& drop(std::string class_code, std::string id) {
    cuts_[{std::move(class_code), std::move(id)}] = std::nullopt;
    return *this;
  }
  SyntheticMap& cut(std::string class_code, std::string id, std::size_t length) {
    cuts_[{std::move(class_code), std::move(id)}] = length;
    return *this;
  }

  SyntheticMapData build() const {
    SyntheticMapData out;
    MeshTagBuilder mesh = mesh_;
    for (const SyntheticPaletteEntry& e : palette_) mesh.palette_entry(e.kind, e.tag, static_cast<std::uint16_t>(e.team));
    for (const SyntheticMarker& m : markers_) {
      MeshMarkerSpec record;
      record.marker_type = static_cast<std::int16_t>(m.kind);
      record.palette_index = m.palette_index;
      record.identifier = m.id;
      record.x = m.x;
      record.y = m.y;
      record.height = m.z;
      record.flags = m.flags;
      record.minimum_difficulty = m.minimum_difficulty;
      mesh.marker(record);
    }
    out.mesh = mesh.build();
    const std::size_t palette_at = MeshTagBuilder::kHeader + be32(out.mesh, 40);
    for (std::size_t i = 0; i < palette_.size(); ++i) {
      const std::size_t at = palette_at + 32 * i;
      set16(out.mesh, at + 2, palette_[i].flags);
      set32(out.mesh, at + 10, palette_[i].game_types);
    }
    const std::size_t markers_at = MeshTagBuilder::kHeader + be32(out.mesh, 56);
    for (std::size_t i = 0; i < markers_.size(); ++i) {
      set16(out.mesh, markers_at + 64 * i + 54, markers_[i].pitch);
      set16(out.mesh, markers_at + 64 * i + 56, markers_[i].facing);
      set16(out.mesh, markers_at + 64 * i + 58, markers_[i].third);
    }

    std::set<std::pair<std::string, std::string>> made;
    const auto add = [&](std::string class_code, std::string id, std::vector<std::uint8_t> bytes) {
      if (!made.insert({class_code, id}).second) return;
      const auto cut = cuts_.find({class_code, id});
      if (cut != cuts_.end()) {
        if (!cut->second) return;
        bytes.resize(std::min(bytes.size(), *cut->second));
      }
      out.tags.push_back(FixtureTag{std::move(class_code), std::move(id), std::move(bytes)});
    };
    for (const SyntheticUnitType& u : units_) {
      add("unit", u.unit, ByteBuilder().field(u.mons, 4).field(u.core, 4).bytes());
      add("mons", u.mons, u.mons_fields.build(u.collection, u.object));
      add("core", u.core, core_tag(u.collection));
      add(".256", u.collection, collection_tag(u.sequences));
      add("obje", u.object, object_tag());
    }
    for (const SyntheticScenery& s : scenery_) {
      ByteBuilder b;
      b.u32(0).field(s.core, 4).field(s.object, 4).u32(0xFFFFFFFFu).zeros(8).u32(0xFFFFFFFFu).u32(0xFFFFFFFFu).pad_to(64);
      add("scen", s.scenery, std::move(b).bytes());
      add("core", s.core, core_tag(s.collection));
      add(".256", s.collection, collection_tag(s.sequences));
      add("obje", s.object, object_tag());
    }
    for (const SyntheticModel& m : models_) {
      add("mode", m.mode, mode_tag(m));
      add("geom", m.geom, geom_tag(m));
    }
    for (const SyntheticAnimation& a : animations_) add("anim", a.anim, anim_tag(a));
    for (const FixtureTag& t : extra_tags_) add(t.class_code, t.id, t.bytes);
    return out;
  }

  static std::vector<std::uint8_t> mode_tag(const SyntheticModel& m) {
    ByteBuilder b;
    b.pad_to(56);
    b.set_u32(4, id_word(m.geom));
    b.set_u16(10, static_cast<std::uint16_t>(m.marked_points.size()));
    b.set_u16(14, static_cast<std::uint16_t>(m.anchors.size()));
    b.set_u32(16, static_cast<std::uint32_t>(8 * m.anchors.size()));
    b.set_u32(52, 56);
    for (const auto& a : m.anchors) b.u16(a[0]).u16(a[1]).u16(a[2]).u16(0);
    for (std::size_t j = 0; j < m.marked_points.size(); ++j) b.u8(0).u8(0).u8(0).u8(1);
    return std::move(b).bytes();
  }
  static std::vector<std::uint8_t> geom_tag(const SyntheticModel& m) {
    GeometryBuilder g;
    g.pivot = m.point_a;
    g.corner_a = m.point_b;
    g.corner_b = m.point_c;
    g.vertices = m.marked_points;
    if (g.vertices.empty()) g.vertices.push_back({0, 0, 0});
    GeometryBuilder::Polygon p;
    p.value_24 = 0x1111;
    p.value_26 = 0x2222;
    g.polygons.push_back(p);
    return g.build();
  }
  static std::vector<std::uint8_t> anim_tag(const SyntheticAnimation& a) {
    ByteBuilder b;
    b.u8(0).u8(0).u8(0).u8(a.flags).i16(static_cast<std::int16_t>(a.frames.size())).u16(a.ticks_per_frame);
    for (const auto& [model, variant] : a.frames) b.u32(0).field(model, 4).u16(0).u16(variant).u32(0);
    if (a.first_event || a.second_event) {
      b.pad_to(960);
      b.u32(a.first_event ? id_word(*a.first_event) : 0).u32(a.second_event ? id_word(*a.second_event) : 0);
    } else {
      b.pad_to(16 * a.frames.size() + 16);
    }
    return std::move(b).bytes();
  }

  static std::vector<std::uint8_t> core_tag(std::string_view collection) {
    return ByteBuilder().field(collection, 4).i16(1).pad_to(16).bytes();
  }
  static std::vector<std::uint8_t> object_tag() { return ByteBuilder().u16(0).zeros(6).u16(100).u16(0).pad_to(64).bytes(); }
  static std::vector<std::uint8_t> collection_tag(const std::vector<SyntheticSequence>& sequences) {
    CollectionBuilder c;
    for (const SyntheticSequence& s : sequences) {
      CollectionBuilder::Sequence seq;
      seq.views = s.views;
      seq.frames = s.frames;
      seq.ticks_per_frame = s.ticks_per_frame;
      seq.loop_frame = s.start_frame;
      seq.value_36 = s.mode;
      seq.value_38 = s.period;
      seq.key_x = s.key_x;
      seq.key_y = s.key_y;
      seq.key_z = s.key_z;
      c.add_sequence(std::move(seq));
    }
    return c.build();
  }

 private:
  static std::uint32_t id_word(std::string_view id) {
    return (std::uint32_t{static_cast<std::uint8_t>(id[0])} << 24) | (std::uint32_t{static_cast<std::uint8_t>(id[1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(id[2])} << 8) | static_cast<std::uint8_t>(id[3]);
  }
  std::int16_t kind_count(std::uint16_t kind) const {
    return static_cast<std::int16_t>(std::count_if(palette_.begin(), palette_.end(),
                                                   [kind](const SyntheticPaletteEntry& e) { return e.kind == kind; }));
  }
  static std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
  }
  static void set16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b.at(at) = static_cast<std::uint8_t>(v >> 8);
    b.at(at + 1) = static_cast<std::uint8_t>(v);
  }
  static void set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    set16(b, at, static_cast<std::uint16_t>(v >> 16));
    set16(b, at + 2, static_cast<std::uint16_t>(v));
  }

  MeshTagBuilder mesh_;
  std::vector<SyntheticPaletteEntry> palette_;
  std::vector<SyntheticUnitType> units_;
  std::vector<SyntheticScenery> scenery_;
  std::vector<SyntheticMarker> markers_;
  std::vector<SyntheticModel> models_;
  std::vector<SyntheticAnimation> animations_;
  std::vector<FixtureTag> extra_tags_;
  std::map<std::pair<std::string, std::string>, std::optional<std::size_t>> cuts_;
};

}  // namespace tamarack::testing
