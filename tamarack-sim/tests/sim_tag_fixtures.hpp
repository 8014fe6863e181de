#pragma once
// Tag bytes for the simulation's tag tests: each class with every reference absent, and a tag
// source that counts its fetches.

#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "tamarack/common/bytes.hpp"
#include "tamarack/sim/sim_tag_source.hpp"
#include "tamarack/testing/synthetic_map.hpp"

namespace tamarack::sim::fixtures {

using Bytes = std::vector<std::uint8_t>;
using common::TagId;

inline TagId id_of(std::string_view text) {
  return TagId(std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
                                           static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3])});
}

inline Bytes& set_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  common::store_be<std::uint32_t>(b.data() + at, v);
  return b;
}
inline Bytes& set_i16(Bytes& b, std::size_t at, std::int16_t v) {
  common::store_be<std::int16_t>(b.data() + at, v);
  return b;
}
inline Bytes& set_id(Bytes& b, std::size_t at, std::string_view id) { return set_u32(b, at, id_of(id).be()); }
inline Bytes& none_at(Bytes& b, std::size_t at) { return set_u32(b, at, 0xFFFFFFFFu); }

inline Bytes media_tag(std::string_view core) {
  Bytes b(88, 0);
  set_id(b, 4, core);
  for (std::size_t at = 24; at <= 84; at += 4) none_at(b, at);
  return b;
}
inline Bytes group_tag() { return Bytes(512, 0); }
inline Bytes projectile_tag(std::string_view object) {
  Bytes b(256, 0);
  none_at(b, 4);
  for (std::size_t at : {16, 20, 52, 92, 96}) none_at(b, at);
  set_id(b, 28, object);
  return b;
}
inline Bytes artifact_tag() {
  Bytes b(168, 0);
  for (std::size_t at : {4, 88, 152}) none_at(b, at);
  return b;
}
inline Bytes monster_tag(std::string_view collection = "col0", std::string_view object = "obj0") {
  return testing::MonsTagBuilder().build(collection, object);
}
inline Bytes unit_tag(std::string_view mons, std::string_view core) {
  Bytes b(8, 0);
  set_id(b, 0, mons);
  return set_id(b, 4, core);
}
inline Bytes scenery_tag(std::string_view core, std::string_view object) {
  Bytes b(32, 0);
  set_id(b, 4, core);
  set_id(b, 8, object);
  for (std::size_t at : {12, 24, 28}) none_at(b, at);
  return b;
}
inline Bytes core_tag(std::string_view collection, std::int16_t count = 1) {
  Bytes b(8, 0);
  set_id(b, 0, collection);
  return set_i16(b, 4, count);
}
// lpgr, ligh, geom and conn: a core at 4.
inline Bytes core_user_tag(std::string_view core) {
  Bytes b(8, 0);
  return set_id(b, 4, core);
}

// A memory source that counts the fetches of each (class, id).
class CountingSource final : public SimTagSource {
 public:
  CountingSource& add(std::string_view cls, std::string_view id, Bytes bytes) {
    tags_.add(id_of(cls), id_of(id), std::move(bytes));
    return *this;
  }
  std::optional<TagBytes> fetch(TagId class_code, TagId id) const override {
    ++fetches_[{class_code, id}];
    return tags_.fetch(class_code, id);
  }
  int fetches(std::string_view cls, std::string_view id) const {
    const auto found = fetches_.find({id_of(cls), id_of(id)});
    return found == fetches_.end() ? 0 : found->second;
  }

 private:
  MemoryTagSource tags_;
  mutable std::map<std::pair<TagId, TagId>, int> fetches_;
};

}  // namespace tamarack::sim::fixtures
