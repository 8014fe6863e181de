#pragma once
// Packs tags into the games' archive and loose-tag file layouts for tests: monolithic archives,
// first-game .gor archives and loose tag files. Tests damage the bytes afterwards where they
// need a broken file; the row offsets below tell them where each record sits.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tamarack/testing/byte_builder.hpp"

namespace tamarack::testing {

// One tag to pack. Codes are four bytes; a name longer than 32 bytes is cut.
struct TestTag {
  std::string type = "mesh";
  std::string id = "m001";
  std::vector<std::uint8_t> data;
  std::string name;
  std::uint16_t version = 0;
  std::uint32_t link_id = 0;
  std::uint8_t byte_3 = 0;
};

// A 64-byte row of a monolithic archive, or the head of a loose tag file.
inline std::vector<std::uint8_t> tag_header_bytes(const TestTag& tag, std::uint32_t data_offset, std::uint32_t data_size,
                                                  std::string_view game_code = "gld2") {
  return ByteBuilder()
      .u16(0)
      .u8(0)
      .u8(tag.byte_3)
      .field(tag.name, 32)
      .field(tag.type, 4)
      .field(tag.id, 4)
      .u32(data_offset)
      .u32(data_size)
      .u32(tag.link_id)
      .u16(tag.version)
      .u8(0)
      .u8(0xFF)
      .field(game_code, 4)
      .bytes();
}

// A 64-byte first-game row, or the head of a first-game loose tag file.
inline std::vector<std::uint8_t> kel_tag_header_bytes(const TestTag& tag, std::uint32_t data_offset,
                                                      std::uint32_t data_size, std::string_view signature = "gald") {
  return ByteBuilder()
      .field(tag.name, 32)
      .field(tag.type, 4)
      .field(tag.id, 4)
      .u16(1)
      .u16(tag.version)
      .u16(3)
      .u16(4)
      .u32(data_offset)
      .u32(data_size)
      .u32(tag.link_id)
      .field(signature, 4)
      .bytes();
}

// A second- or third-game loose tag file: its header, then the data at offset 64.
inline std::vector<std::uint8_t> loose_tag_file(const TestTag& tag) {
  ByteBuilder out;
  out.raw(tag_header_bytes(tag, 64, static_cast<std::uint32_t>(tag.data.size()))).raw(tag.data);
  return std::move(out).bytes();
}

// A first-game loose tag file: its header, then the data at offset 64.
inline std::vector<std::uint8_t> kel_loose_tag_file(const TestTag& tag) {
  ByteBuilder out;
  out.raw(kel_tag_header_bytes(tag, 64, static_cast<std::uint32_t>(tag.data.size()))).raw(tag.data);
  return std::move(out).bytes();
}

// A monolithic archive: header, entry tags, rows, then each tag's data in order.
class MonolithBuilder {
 public:
  static constexpr std::size_t row_offset(std::size_t entry_tags, std::size_t row) {
    return 128 + entry_tags * 112 + row * 64;
  }

  MonolithBuilder& archive_type(std::uint16_t v) { return set(archive_type_, v); }
  MonolithBuilder& version(std::uint16_t v) { return set(version_, v); }
  MonolithBuilder& name(std::string v) { return set(name_, std::move(v)); }
  MonolithBuilder& description(std::string v) { return set(description_, std::move(v)); }
  MonolithBuilder& checksum(std::uint32_t v) { return set(checksum_, v); }
  MonolithBuilder& game_code(std::string v) { return set(game_code_, std::move(v)); }
  MonolithBuilder& entry_tag(std::string id, std::string name, std::string title) {
    entry_tags_.push_back({std::move(id), std::move(name), std::move(title)});
    return *this;
  }
  MonolithBuilder& tag(TestTag t) {
    tags_.push_back(std::move(t));
    return *this;
  }

  std::vector<std::uint8_t> bytes() const {
    std::size_t data_at = row_offset(entry_tags_.size(), tags_.size());
    std::size_t total = data_at;
    for (const TestTag& t : tags_) total += t.data.size();
    ByteBuilder out;
    out.u16(archive_type_)
        .u16(version_)
        .field(name_, 32)
        .field(description_, 64)
        .u16(static_cast<std::uint16_t>(entry_tags_.size()))
        .u16(static_cast<std::uint16_t>(tags_.size()))
        .u32(checksum_)
        .u32(0)
        .u32(static_cast<std::uint32_t>(total))
        .u32(0)
        .u32(0)
        .field(game_code_, 4);
    for (const EntryTagText& e : entry_tags_) out.field(e.id, 4).u32(0x01020304).zeros(8).field(e.name, 32).field(e.title, 64);
    for (const TestTag& t : tags_) {
      out.raw(tag_header_bytes(t, static_cast<std::uint32_t>(data_at), static_cast<std::uint32_t>(t.data.size())));
      data_at += t.data.size();
    }
    for (const TestTag& t : tags_) out.raw(t.data);
    return std::move(out).bytes();
  }

 private:
  struct EntryTagText {
    std::string id, name, title;
  };
  template <typename T, typename V>
  MonolithBuilder& set(T& field, V&& v) {
    field = std::forward<V>(v);
    return *this;
  }

  std::uint16_t archive_type_ = 1;
  std::uint16_t version_ = 0;
  std::string name_ = "test archive";
  std::string description_;
  std::uint32_t checksum_ = 0;
  std::string game_code_ = "dng2";
  std::vector<EntryTagText> entry_tags_;
  std::vector<TestTag> tags_;
};

// A first-game .gor archive: 64-byte head, zeros to byte 128, each tag's data, then the table,
// which ends the file.
class GorBuilder {
 public:
  GorBuilder& archive_type(std::uint16_t v) { return set(archive_type_, v); }
  GorBuilder& version(std::uint16_t v) { return set(version_, v); }
  GorBuilder& name(std::string v) { return set(name_, std::move(v)); }
  GorBuilder& checksum(std::uint32_t v) { return set(checksum_, v); }
  GorBuilder& word_48(std::uint16_t v) { return set(word_48_, v); }
  GorBuilder& tag(TestTag t) {
    tags_.push_back(std::move(t));
    return *this;
  }

  std::size_t table_offset() const {
    std::size_t at = 128;
    for (const TestTag& t : tags_) at += t.data.size();
    return at;
  }

  std::vector<std::uint8_t> bytes() const {
    ByteBuilder out;
    out.u16(archive_type_)
        .u16(version_)
        .field(name_, 32)
        .u32(checksum_)
        .u32(static_cast<std::uint32_t>(table_offset()))
        .u16(static_cast<std::uint16_t>(tags_.size()))
        .u16(64)
        .u16(word_48_)
        .pad_to(128);
    for (const TestTag& t : tags_) out.raw(t.data);
    std::size_t data_at = 128;
    for (const TestTag& t : tags_) {
      out.raw(kel_tag_header_bytes(t, static_cast<std::uint32_t>(data_at), static_cast<std::uint32_t>(t.data.size())));
      data_at += t.data.size();
    }
    return std::move(out).bytes();
  }

 private:
  template <typename T, typename V>
  GorBuilder& set(T& field, V&& v) {
    field = std::forward<V>(v);
    return *this;
  }

  std::uint16_t archive_type_ = 0;
  std::uint16_t version_ = 0;
  std::string name_ = "TAGS.GOR";
  std::uint32_t checksum_ = 0;
  std::uint16_t word_48_ = 0;
  std::vector<TestTag> tags_;
};

}  // namespace tamarack::testing
