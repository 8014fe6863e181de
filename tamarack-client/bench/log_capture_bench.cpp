// Target: one log record through the client's sink (formatted, then written to standard error, the
// ring and the log file) costs at most twice its two writes plus the ring copy done bare.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tamarack/client/crash_report/log_capture.hpp"
#include "tamarack/common/log.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::client::crash_report {
namespace {

constexpr std::string_view kMessage = "Tag archive path: \"/home/user/games/Gald II/tags/small install\"";

int open_log(const testing::TempDir& dir) {
  return ::open((dir / "latest.log").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
}

void BM_LogRecordThroughTheSink(benchmark::State& state) {
  const testing::TempDir dir;
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  LogCapture capture(null_fd);
  // A cap far above what the loop writes: every record is an append.
  capture.set_file(open_log(dir), std::uint64_t{1} << 40);
  std::int64_t micros = 1714564800LL * 1000000;
  for (auto _ : state) {
    capture.capture(common::log::format_record(common::log::Level::Info, "tamarack_client::app", kMessage, false,
                                               ++micros));
  }
  ::close(null_fd);
}
BENCHMARK(BM_LogRecordThroughTheSink);

void BM_TwoWritesAndARingCopy(benchmark::State& state) {
  const testing::TempDir dir;
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int file_fd = open_log(dir);
  const std::string record = common::log::format_record(common::log::Level::Info, "tamarack_client::app", kMessage,
                                                         false, 1714564800LL * 1000000);
  std::vector<char> ring(common::report::kLogTailCapacity);
  std::size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(::write(null_fd, record.data(), record.size()));
    if (at + record.size() > ring.size()) at = 0;
    std::memcpy(ring.data() + at, record.data(), record.size());
    at += record.size();
    benchmark::DoNotOptimize(::write(file_fd, record.data(), record.size()));
    benchmark::ClobberMemory();
  }
  ::close(file_fd);
  ::close(null_fd);
}
BENCHMARK(BM_TwoWritesAndARingCopy);

}  // namespace
}  // namespace tamarack::client::crash_report
