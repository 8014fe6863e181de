// Targets: a digest streamed from a file runs at no less than half the speed of Sha256 over the
// same bytes in memory; a second start over unchanged files reads no archive bytes (the cache
// answers), so it costs only the folder listing and the cache file.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <vector>

#include "tamarack/client/crash_report/archive_digests.hpp"
#include "tamarack/common/sha256.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::client::crash_report {
namespace {

constexpr std::size_t kArchiveBytes = 32u << 20;

std::vector<std::uint8_t> archive_bytes() {
  std::vector<std::uint8_t> bytes(kArchiveBytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  return bytes;
}

void BM_Sha256InMemory(benchmark::State& state) {
  const auto bytes = archive_bytes();
  for (auto _ : state) {
    common::Sha256 hasher;
    hasher.update(bytes);
    benchmark::DoNotOptimize(hasher.finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kArchiveBytes));
}
BENCHMARK(BM_Sha256InMemory)->Unit(benchmark::kMillisecond);

void BM_DigestStreamedFromAFile(benchmark::State& state) {
  const testing::TempDir dir;
  const auto path = dir.write("tags/large install", archive_bytes());
  for (auto _ : state) benchmark::DoNotOptimize(sha256_prefix(path));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kArchiveBytes));
}
BENCHMARK(BM_DigestStreamedFromAFile)->Unit(benchmark::kMillisecond);

void BM_SecondStartOverUnchangedArchives(benchmark::State& state) {
  const testing::TempDir dir;
  const auto bytes = archive_bytes();
  for (int i = 0; i < 8; ++i) dir.write(fmt::format("tags/archive {}", i), bytes);
  const auto cache_path = dir / "crash/archive-digests.json";
  DigestCache first;
  digest_tag_archives(dir / "tags", first);
  (void)save_digest_cache(first, cache_path);
  for (auto _ : state) {
    DigestCache cache = load_digest_cache(cache_path);
    benchmark::DoNotOptimize(digest_tag_archives(dir / "tags", cache));
  }
}
BENCHMARK(BM_SecondStartOverUnchangedArchives)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tamarack::client::crash_report
