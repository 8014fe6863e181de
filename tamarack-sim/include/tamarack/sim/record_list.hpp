#pragma once
// The counting part of the world's record lists (projectiles, group records, flown ids): how
// many records carry each id 0..1023, one presence bit per id, and a count of larger ids.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace tamarack::sim {

inline constexpr std::uint32_t kRecordListIds = 1024;

struct RecordList {
  // Empty until the first id is added, then exactly 1024 counters.
  std::vector<std::int32_t> counts;
  std::array<std::uint64_t, kRecordListIds / 64> present{};
  // Adds of ids above 1023, which have no counter.
  std::uint64_t overflow = 0;

  bool contains(std::uint32_t id) const noexcept {
    return id < kRecordListIds && ((present[id / 64] >> (id % 64)) & 1u) != 0;
  }

  friend bool operator==(const RecordList&, const RecordList&) = default;
};

// A set of ids 0..1023, one bit each, kept in words so that sets join a word at a time.
struct RecordIdSet {
  std::array<std::uint64_t, kRecordListIds / 64> words{};

  bool test(std::uint32_t id) const noexcept {
    return id < kRecordListIds && ((words[id / 64] >> (id % 64)) & 1u) != 0;
  }
  void set(std::uint32_t id) noexcept {
    if (id < kRecordListIds) words[id / 64] |= std::uint64_t{1} << (id % 64);
  }
  // Bit-parallel: per word the bit count of each byte, the bytes of all words summed (at most
  // 128 each), then added up in 16-bit lanes; no popcount instruction or library call is needed.
  std::size_t count() const noexcept {
    std::uint64_t bytes = 0;
    for (const std::uint64_t w : words) {
      std::uint64_t x = w - ((w >> 1) & 0x5555555555555555u);
      x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
      bytes += (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    }
    const std::uint64_t halves = (bytes & 0x00FF00FF00FF00FFu) + ((bytes >> 8) & 0x00FF00FF00FF00FFu);
    return static_cast<std::size_t>((halves * 0x0001000100010001u) >> 48);
  }
  // The smallest id not in the set; 1024 when all are.
  std::uint32_t first_clear() const noexcept {
    for (std::uint32_t k = 0; k < words.size(); ++k) {
      if (words[k] != ~std::uint64_t{0}) return k * 64 + static_cast<std::uint32_t>(std::countr_one(words[k]));
    }
    return kRecordListIds;
  }

  friend bool operator==(const RecordIdSet&, const RecordIdSet&) = default;
};

// Counts one record with the id.
void record_list_add(RecordList& list, std::uint32_t id);
// Undoes one record_list_add of the id: its presence bit clears when its count reaches 0.
void record_list_remove(RecordList& list, std::uint32_t id);

// A fresh change number, never handed out before in this process (the first is 1).
std::uint64_t next_record_change() noexcept;

// A list of records that takes a fresh change number at every access that could write it: any
// non-const access, even one that only reads, counts as a change. A cache made from the list may
// be reused while the number stays the same. Copies keep the number: they hold the same records
// until one of them is written, which gives it a new number. A reference or iterator taken by a
// non-const access must not be written through after the number was read.
template <typename T>
class ChangeCountedRecords {
 public:
  using value_type = T;
  using size_type = typename std::vector<T>::size_type;
  using difference_type = typename std::vector<T>::difference_type;
  using reference = T&;
  using const_reference = const T&;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  ChangeCountedRecords() = default;
  ChangeCountedRecords(const ChangeCountedRecords&) = default;
  ChangeCountedRecords& operator=(const ChangeCountedRecords&) = default;
  // The list moved from is emptied: a change.
  ChangeCountedRecords(ChangeCountedRecords&& other) noexcept
      : records_(std::move(other.records_)), change_(other.change_) {
    other.records_.clear();
    other.change_ = next_record_change();
  }
  ChangeCountedRecords& operator=(ChangeCountedRecords&& other) noexcept {
    if (this != &other) {
      records_ = std::move(other.records_);
      change_ = other.change_;
      other.records_.clear();
      other.change_ = next_record_change();
    }
    return *this;
  }
  ChangeCountedRecords(std::vector<T> records) : records_(std::move(records)), change_(next_record_change()) {}
  ChangeCountedRecords(std::initializer_list<T> records) : records_(records), change_(next_record_change()) {}
  ChangeCountedRecords& operator=(std::initializer_list<T> records) { return *this = std::vector<T>(records); }
  ChangeCountedRecords& operator=(std::vector<T> records) {
    records_ = std::move(records);
    change_ = next_record_change();
    return *this;
  }

  // 0 for a list never written.
  std::uint64_t change() const noexcept { return change_; }

  const std::vector<T>& view() const noexcept { return records_; }
  operator const std::vector<T>&() const noexcept { return records_; }
  std::vector<T>& edit() noexcept {
    change_ = next_record_change();
    return records_;
  }

  size_type size() const noexcept { return records_.size(); }
  bool empty() const noexcept { return records_.empty(); }
  const_iterator begin() const noexcept { return records_.begin(); }
  const_iterator end() const noexcept { return records_.end(); }
  const_iterator cbegin() const noexcept { return records_.cbegin(); }
  const_iterator cend() const noexcept { return records_.cend(); }
  const T& operator[](size_type at) const noexcept { return records_[at]; }
  const T& at(size_type at) const { return records_.at(at); }
  const T& front() const noexcept { return records_.front(); }
  const T& back() const noexcept { return records_.back(); }
  const T* data() const noexcept { return records_.data(); }

  iterator begin() noexcept { return edit().begin(); }
  iterator end() noexcept { return edit().end(); }
  T& operator[](size_type at) noexcept { return edit()[at]; }
  T& at(size_type at) { return edit().at(at); }
  T& front() noexcept { return edit().front(); }
  T& back() noexcept { return edit().back(); }
  T* data() noexcept { return edit().data(); }

  void push_back(const T& record) { edit().push_back(record); }
  void push_back(T&& record) { edit().push_back(std::move(record)); }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    return edit().emplace_back(std::forward<Args>(args)...);
  }
  iterator insert(const_iterator at, const T& record) { return edit().insert(at, record); }
  iterator insert(const_iterator at, T&& record) { return edit().insert(at, std::move(record)); }
  iterator erase(const_iterator at) { return edit().erase(at); }
  iterator erase(const_iterator first, const_iterator last) { return edit().erase(first, last); }
  void pop_back() { edit().pop_back(); }
  void clear() noexcept { edit().clear(); }
  void resize(size_type count) { edit().resize(count); }
  void reserve(size_type count) { records_.reserve(count); }

  friend bool operator==(const ChangeCountedRecords& a, const ChangeCountedRecords& b) {
    return a.records_ == b.records_;
  }

 private:
  std::vector<T> records_;
  std::uint64_t change_ = 0;
};

struct ProjectileList;
struct ProjectileRecord;
struct GroupRecords;
struct GroupRecord;

// Counts the record's id, then puts the record at `index` (at most the list's length), so that a
// projectile taken out goes back where it was.
void record_list_insert(ProjectileList& list, std::size_t index, ProjectileRecord record);
// Takes the fade record at `index` (below the list's length) out, later ones moving down, and
// uncounts its id.
GroupRecord record_list_remove_inline(GroupRecords& list, std::size_t index);
// The same for a projectile: later ones move down, its id is uncounted; gives the record.
ProjectileRecord record_list_remove(ProjectileList& list, std::size_t index);

}  // namespace tamarack::sim
