// Opening a game's archive set should cost little more than reading its tables: targets, per
// 10,000-tag archive, at most 3x the time of reading its table bytes into memory (`vs_table_read`)
// and at most 1.2x a `cat` of the whole file (`vs_cat`), both measured in the same run; lookups
// without allocation, and tag reads near memcpy speed once the files are in the page cache.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tamarack/tag/tag_set.hpp"
#include "tamarack/testing/tag_archive_builder.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace {

using tamarack::common::FourCC;
namespace tag = tamarack::tag;

constexpr int kArchives = 8;
constexpr int kTagsPerArchive = 10000;
constexpr std::size_t kBigTag = 1 << 20;
constexpr FourCC kUnit("unit");
constexpr FourCC kMesh("mesh");

FourCC tag_id(int archive, int i) { return FourCC::from_be(static_cast<std::uint32_t>(archive * 0x01000000 + i)); }

// Names as the games' archives hold them: words up to 31 bytes, most longer than a short-string
// buffer, one in fifty with a Mac OS Roman letter.
std::string tag_name(int archive, int i) {
  static constexpr std::array<const char*, 12> kWords = {"dwarf", "pike", "mortar", "impact", "small", "tree",
                                                         "shell", "fetch", "archer", "arrow", "ghol", "bridge"};
  std::uint32_t state = static_cast<std::uint32_t>(archive * 7919 + i) * 2654435761u;
  const std::size_t length = 6 + (state >> 27);  // 6 to 37, cut to 31 below
  std::string name;
  while (name.size() < length) {
    state = state * 1664525u + 1013904223u;
    if (!name.empty()) name += ' ';
    name += kWords[(state >> 28) % kWords.size()];
  }
  name.resize(std::min<std::size_t>(length, 31));
  if (i % 50 == 0) name[1] = '\x8A';  // a-umlaut
  return name;
}

// Eight archives of 10,000 small tags each, plus one archive holding a single 1 MiB tag.
struct SyntheticSet {
  tamarack::testing::TempDir dir;
  std::vector<std::string> paths;
  std::string big_path;

  SyntheticSet() {
    for (int a = 0; a < kArchives; ++a) {
      tamarack::testing::MonolithBuilder builder;
      for (int i = 0; i < kTagsPerArchive; ++i) {
        tamarack::testing::TestTag t;
        const FourCC id = tag_id(a, i);
        t.type = i % 2 == 0 ? "unit" : "mesh";
        t.id.assign(id.bytes().begin(), id.bytes().end());
        t.name = tag_name(a, i);
        t.data.assign(16, static_cast<std::uint8_t>(i));
        builder.tag(std::move(t));
      }
      paths.push_back(dir.write("archive" + std::to_string(a), builder.bytes()).string());
    }
    tamarack::testing::TestTag big;
    big.data.assign(kBigTag, 0x5A);
    big_path = dir.write("big", tamarack::testing::MonolithBuilder().tag(std::move(big)).bytes()).string();
  }
};

SyntheticSet& synthetic_set() {
  static SyntheticSet set;
  return set;
}

// Page faults so far: first touches of fresh memory, which cost much on some machines and vary
// with the machine's state, so a count is the repeatable measure of them.
double page_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
}

// Opening with fresh memory, as at a game's start: the heap hands its free pages back to the
// system before each round, so every buffer is first touched by the open.
void BM_OpenSetOf8x10000(benchmark::State& state) {
  const auto& paths = synthetic_set().paths;
  const bool warm = state.range(0) != 0;
  double faults = 0;
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      malloc_trim(0);
      state.ResumeTiming();
    }
    const double before = page_faults();
    tag::TagSet set = tag::archives_open_paths(paths);
    benchmark::DoNotOptimize(set.archives.data());
    faults += page_faults() - before;
  }
  const double archives = static_cast<double>(state.iterations()) * kArchives;
  state.counters["seconds_per_archive"] =
      benchmark::Counter(archives, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["faults_per_archive"] = faults / archives;
}
BENCHMARK(BM_OpenSetOf8x10000)->Arg(0)->Unit(benchmark::kMillisecond);

// The same with freed memory kept by the allocator, as in a long-running client: what remains is
// the parsing and indexing, without the first-touch page faults of fresh memory.
void BM_OpenSetOf8x10000WarmHeap(benchmark::State& state) {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  BM_OpenSetOf8x10000(state);
}
BENCHMARK(BM_OpenSetOf8x10000WarmHeap)->Arg(1)->Unit(benchmark::kMillisecond);

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The table bytes (header, entry tags, rows) read into a fresh buffer, as plainly as possible.
void read_table_bytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::array<std::uint8_t, 128> head{};
  if (fd < 0 || ::read(fd, head.data(), head.size()) != static_cast<ssize_t>(head.size())) std::abort();
  const std::size_t entry_tags = std::size_t{head[100]} << 8 | head[101];
  const std::size_t rows = std::size_t{head[102]} << 8 | head[103];
  std::vector<std::uint8_t> table(entry_tags * 112 + rows * 64);
  if (::read(fd, table.data(), table.size()) != static_cast<ssize_t>(table.size())) std::abort();
  benchmark::DoNotOptimize(table.data());
  ::close(fd);
}

// What `cat` does inside its process: the whole file through one 128 KiB buffer.
void read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(128 << 10);
  while (::read(fd, buffer.get(), 128 << 10) > 0) benchmark::DoNotOptimize(buffer.get());
  ::close(fd);
}

// `cat path > /dev/null`, start-up of the process included.
void run_cat(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string program = "cat";
  std::string argument = path;
  std::array<char*, 3> argv = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, "cat", &actions, nullptr, argv.data(), environ) != 0) std::abort();
  int status = 0;
  ::waitpid(child, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
}

// One 10,000-tag archive, with its yardsticks timed between the opens so that all see the same
// machine load. Argument warm_heap 0: the heap hands its free pages back to the system before the
// open and before the table read, so both first-touch all the memory they use, as at a game's
// start; 1: the heap keeps what is freed, as in a long-running client, which leaves the parsing
// and indexing.
void BM_OpenArchive(benchmark::State& state) {
  const bool warm = state.range(0) != 0;
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  const auto fresh_memory = [warm] {
    if (!warm) malloc_trim(0);
  };
  const std::string& path = synthetic_set().paths[0];
  double open = 0, table = 0, whole = 0, cat = 0, open_faults = 0, table_faults = 0;
  for (auto _ : state) {
    fresh_memory();
    double faults = page_faults();
    auto start = Clock::now();
    {
      auto archive = tag::monolith_archive_open(tamarack::common::file_access(), path);
      benchmark::DoNotOptimize(archive->entries().data());
    }
    const double took = seconds_since(start);
    open += took;
    open_faults += page_faults() - faults;
    state.SetIterationTime(took);
    fresh_memory();
    faults = page_faults();
    start = Clock::now();
    read_table_bytes(path);
    table += seconds_since(start);
    table_faults += page_faults() - faults;
    start = Clock::now();
    read_whole_file(path);
    whole += seconds_since(start);
    start = Clock::now();
    run_cat(path);
    cat += seconds_since(start);
  }
  state.counters["vs_table_read"] = open / table;
  state.counters["vs_file_read"] = open / whole;
  state.counters["vs_cat"] = open / cat;
  state.counters["faults"] = open_faults / static_cast<double>(state.iterations());
  state.counters["faults_vs_table_read"] = open_faults / std::max(table_faults, 1.0);
  state.counters["tags_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kTagsPerArchive / open);
}
BENCHMARK(BM_OpenArchive)->ArgName("warm_heap")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LookupEveryTag(benchmark::State& state) {
  const tag::TagSetRefs refs = tag::TagSetRefs::from(tag::archives_open_paths(synthetic_set().paths));
  for (auto _ : state) {
    std::size_t found = 0;
    for (int a = 0; a < kArchives; ++a) {
      for (int i = 0; i < kTagsPerArchive; ++i) {
        found += tag::tag_set_refs_find(refs, i % 2 == 0 ? kUnit : kMesh, tag_id(a, i)) ? 1 : 0;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kArchives * kTagsPerArchive);
}
BENCHMARK(BM_LookupEveryTag)->Unit(benchmark::kMillisecond);

void BM_ReadOneMebibyteTag(benchmark::State& state) {
  auto archive = tag::monolith_archive_open(tamarack::common::file_access(), synthetic_set().big_path);
  if (!archive) {
    state.SkipWithError(archive.error().to_string().c_str());
    return;
  }
  const tag::TagEntry& entry = archive->entries()[0];
  for (auto _ : state) {
    auto bytes = tag::read_tag_bytes(*archive, entry);
    benchmark::DoNotOptimize(bytes->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBigTag));
}
BENCHMARK(BM_ReadOneMebibyteTag);

// The yardstick for the read above: allocating and copying the same number of bytes.
void BM_MemcpyOneMebibyte(benchmark::State& state) {
  const std::vector<std::uint8_t> source(kBigTag, 0x5A);
  for (auto _ : state) {
    std::vector<std::uint8_t> out(kBigTag);
    std::memcpy(out.data(), source.data(), kBigTag);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBigTag));
}
BENCHMARK(BM_MemcpyOneMebibyte);

}  // namespace
