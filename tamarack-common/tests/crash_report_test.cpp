#include "tamarack/common/report/crash_report.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::common::report {
namespace {

PendingCrashReport minimal_report() {
  PendingCrashReport report;
  report.created_at = 1700000000;
  report.kind = FailureKind::Panic;
  report.build = {"0.1.0", "abc123", "release", "linux", "x86_64", BuildSurface::DesktopLauncher};
  return report;
}

// The report up to the kind's value, and the build record up to the surface's value.
const std::string kHead =
    "{\n"
    "  \"schema_version\": 1,\n"
    "  \"created_at\": 1700000000,\n"
    "  \"kind\": ";
const std::string kBuild =
    "  \"build\": {\n"
    "    \"version\": \"0.1.0\",\n"
    "    \"commit\": \"abc123\",\n"
    "    \"profile\": \"release\",\n"
    "    \"os\": \"linux\",\n"
    "    \"arch\": \"x86_64\",\n"
    "    \"surface\": ";

TEST(CrashReportJson, EmptyRecordsAreEmptyObjectsAndNoFailureKey) {
  EXPECT_EQ(pending_report_json(minimal_report()),
            kHead + "\"panic\",\n" + kBuild + "\"desktop_launcher\"\n"
            "  },\n"
            "  \"environment\": {},\n"
            "  \"session\": {}\n"
            "}");
}

TEST(CrashReportJson, EveryFieldInOrder) {
  PendingCrashReport report = minimal_report();
  report.kind = FailureKind::SimStop;
  report.build.surface = BuildSurface::Web;
  report.environment = {"Debian 12", "llvmpipe", "vulkan", "Mesa 22.3", std::array<std::uint32_t, 2>{1920, 1080},
                        1.5f, "pulse", 48000};
  SessionTelemetry& session = report.session;
  session.game = "gald2";
  session.mode = "film";
  session.map_name = "Ambush";
  session.mesh_tag = "msh1";
  session.difficulty = "normal";
  session.tick = 4500;
  session.is_paused = false;
  session.game_speed = 1.0f;
  session.camera = std::array<float, 6>{0.75f, -2.5f, std::numeric_limits<float>::quiet_NaN(), 1920.0f, 0.1f,
                                        std::numeric_limits<float>::infinity()};
  session.graphics_preset = "high";
  session.render_flags = RenderFlags{"wobble", std::nullopt, "on", 2, std::nullopt, true};
  session.tag_archives = {{"Gald II Tags", 123456789012, "0123456789abcdef"}};
  session.cli_args = {"--net-join", "<IP>"};
  report.failure = FailureInfo{"stop", "engine.cpp:12", -1, std::nullopt, std::nullopt};
  report.log_tail = "a \"quoted\" C:\\path\n\ttab\x01";
  report.film_path = "Last Recording";
  EXPECT_EQ(pending_report_json(report),
            kHead + "\"sim_stop\",\n" + kBuild + "\"web\"\n"
            "  },\n"
            "  \"environment\": {\n"
            "    \"os_version\": \"Debian 12\",\n"
            "    \"gpu_name\": \"llvmpipe\",\n"
            "    \"gpu_backend\": \"vulkan\",\n"
            "    \"gpu_driver\": \"Mesa 22.3\",\n"
            "    \"window_size\": [\n"
            "      1920,\n"
            "      1080\n"
            "    ],\n"
            "    \"scale_factor\": 1.5,\n"
            "    \"audio_backend\": \"pulse\",\n"
            "    \"audio_sample_rate\": 48000\n"
            "  },\n"
            "  \"session\": {\n"
            "    \"game\": \"gald2\",\n"
            "    \"mode\": \"film\",\n"
            "    \"map_name\": \"Ambush\",\n"
            "    \"mesh_tag\": \"msh1\",\n"
            "    \"difficulty\": \"normal\",\n"
            "    \"tick\": 4500,\n"
            "    \"is_paused\": false,\n"
            "    \"game_speed\": 1.0,\n"
            "    \"camera\": [\n"
            "      0.75,\n"
            "      -2.5,\n"
            "      null,\n"
            "      1920.0,\n"
            "      0.1,\n"
            "      null\n"
            "    ],\n"
            "    \"graphics_preset\": \"high\",\n"
            "    \"render_flags\": {\n"
            "      \"water\": \"wobble\",\n"
            "      \"fog\": \"on\",\n"
            "      \"resolution_scale\": 2,\n"
            "      \"vsync\": true\n"
            "    },\n"
            "    \"tag_archives\": [\n"
            "      {\n"
            "        \"name\": \"Gald II Tags\",\n"
            "        \"size_bytes\": 123456789012,\n"
            "        \"sha256_prefix\": \"0123456789abcdef\"\n"
            "      }\n"
            "    ],\n"
            "    \"cli_args\": [\n"
            "      \"--net-join\",\n"
            "      \"<IP>\"\n"
            "    ]\n"
            "  },\n"
            "  \"failure\": {\n"
            "    \"message\": \"stop\",\n"
            "    \"location\": \"engine.cpp:12\",\n"
            "    \"exit_code\": -1\n"
            "  },\n"
            "  \"log_tail\": \"a \\\"quoted\\\" C:\\\\path\\n\\ttab\\u0001\",\n"
            "  \"film_path\": \"Last Recording\"\n"
            "}");
}

TEST(CrashReportJson, SessionWithOnlyTickZero) {
  SessionTelemetry session;
  session.tick = 0;
  EXPECT_EQ(session_json(session), "{\n  \"tick\": 0\n}");
  EXPECT_EQ(session_json(SessionTelemetry{}), "{}");
  PendingCrashReport report = minimal_report();
  report.failure = FailureInfo{};
  EXPECT_NE(pending_report_json(report).find("  \"failure\": {}\n}"), std::string::npos);
}

TEST(CrashReportJson, ShortestRoundTripFloats) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {1.0f, "1.0"},           {0.75f, "0.75"},        {0.1f, "0.1"},
      {-0.0f, "-0.0"},         {0.0f, "0.0"},          {16777216.0f, "16777216.0"},
      {123456.79f, "123456.79"}, {1e13f, "1e13"},      {1e20f, "1e20"},
      {3.4028235e38f, "3.4028235e38"}, {0.0001f, "0.0001"}, {1e-6f, "0.000001"},
      {1.5e-7f, "1.5e-7"},     {1e-7f, "1e-7"},        {1e-45f, "1e-45"},
      {1234567.0e6f, "1234567000000.0"},
  };
  for (const auto& c : cases) {
    SessionTelemetry session;
    session.game_speed = c.value;
    EXPECT_EQ(session_json(session), std::string("{\n  \"game_speed\": ") + c.text + "\n}") << c.text;
    EXPECT_EQ(std::strtof(c.text, nullptr), c.value) << c.text;
  }
}

TEST(CrashReportJson, BrokenUtf8BecomesReplacementCharacters) {
  SessionTelemetry session;
  session.map_name = "caf\xc3\xa9 \xff";
  EXPECT_EQ(session_json(session), "{\n  \"map_name\": \"caf\xc3\xa9 \xef\xbf\xbd\"\n}");
}

TEST(CrashReportFiles, WrittenWholeOrErrorReturned) {
  testing::TempDir dir;
  const auto path = dir / "crash/pending-17.json";
  ASSERT_TRUE(write_pending_report_json(path, minimal_report()));
  const auto bytes = testing::read_file(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), pending_report_json(minimal_report()));

  SessionTelemetry session;
  session.cli_args = {"-v"};
  ASSERT_TRUE(write_session_json(dir / "crash/last-session.json", session));
  const auto session_bytes = testing::read_file(dir / "crash/last-session.json");
  EXPECT_EQ(std::string(session_bytes.begin(), session_bytes.end()), "{\n  \"cli_args\": [\n    \"-v\"\n  ]\n}");

  const auto no_name = write_pending_report_json("crash/..", minimal_report());
  ASSERT_FALSE(no_name);
  EXPECT_EQ(no_name.error().kind(), ReportError::Kind::Io);
  EXPECT_EQ(no_name.error().to_string(), "I/O error: target path has no file name: crash/..");

  dir.write_text("blocked", "a file where a folder should be");
  const auto blocked = write_session_json(dir / "blocked/last-session.json", session);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind(), ReportError::Kind::Io);
}

}  // namespace
}  // namespace tamarack::common::report
