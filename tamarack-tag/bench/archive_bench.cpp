// Opening a game's archive set should cost little more than reading its tables: target under
// 2 ms per 10,000-tag archive (under 16 ms for the set of 8 below), lookups without allocation,
// and tag reads near memcpy speed once the files are in the page cache.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstring>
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
        t.name = "tag " + std::to_string(i);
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

void BM_OpenSetOf8x10000(benchmark::State& state) {
  const auto& paths = synthetic_set().paths;
  for (auto _ : state) {
    tag::TagSet set = tag::archives_open_paths(paths);
    benchmark::DoNotOptimize(set.archives.data());
  }
  state.counters["seconds_per_archive"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kArchives,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpenSetOf8x10000)->Unit(benchmark::kMillisecond);

// The same with freed memory kept by the allocator, as in a long-running client: what remains is
// the parsing and indexing, without the first-touch page faults of fresh memory.
void BM_OpenSetOf8x10000WarmHeap(benchmark::State& state) {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  BM_OpenSetOf8x10000(state);
}
BENCHMARK(BM_OpenSetOf8x10000WarmHeap)->Unit(benchmark::kMillisecond);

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
