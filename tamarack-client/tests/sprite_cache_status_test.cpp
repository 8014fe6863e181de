#include "tamarack/client/sprite_cache_status.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tamarack::client {
namespace {

TEST(SpriteCacheStatus, JsonStringEscapes) {
  const struct {
    std::string_view text;
    std::string_view json;
  } cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a\"b", R"("a\"b")"},
      {"C:\\cache", R"("C:\\cache")"},
      {"a/b", R"("a/b")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string_view("\x00\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"\x20\x7f", "\"\x20\x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_string(c.text), c.json) << c.json;
}

TEST(SpriteCacheStatus, LinesOfEachKind) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    SpriteCacheEvent event;
    std::string_view line;
  } cases[] = {
      {SpriteCacheError{"abc"}, R"({"kind":"error","message":"abc"})"},
      {SpriteCacheError{"two\nlines"}, R"({"kind":"error","message":"two\nlines"})"},
      {SpriteCacheStatus{10, 4, 6, 123456789012, "/c/a\\b", true},
       R"({"kind":"status","total":10,"cached":4,"missing":6,"bytes":123456789012,"cache_dir":"/c/a\\b","weights_present":true})"},
      {SpriteCacheStatus{0, 0, 0, 0, "/x\xff", false},
       "{\"kind\":\"status\",\"total\":0,\"cached\":0,\"missing\":0,\"bytes\":0,\"cache_dir\":\"/x\xef\xbf\xbd\","
       "\"weights_present\":false}"},
      {SpriteCacheProgress{"building", 0.25F, 1, 4, "llvmpipe", true, "m"},
       R"({"kind":"progress","phase":"building","fraction":0.2500,"done":1,"total":4,"adapter":"llvmpipe","integrated_or_cpu":true,"message":"m"})"},
      {SpriteCacheProgress{"starting", 1.7F, 0, 0, std::nullopt, false, ""},
       R"({"kind":"progress","phase":"starting","fraction":1.0000,"done":0,"total":0,"adapter":null,"integrated_or_cpu":false,"message":""})"},
      {SpriteCacheProgress{"downloading", nan, 0, 0, std::nullopt, false, ""},
       R"({"kind":"progress","phase":"downloading","fraction":0.0000,"done":0,"total":0,"adapter":null,"integrated_or_cpu":false,"message":""})"},
      {SpriteCacheProgress{"downloading", -inf, 0, 0, std::nullopt, false, ""},
       R"({"kind":"progress","phase":"downloading","fraction":0.0000,"done":0,"total":0,"adapter":null,"integrated_or_cpu":false,"message":""})"},
      {SpriteCacheProgress{"downloading", -0.0F, 0, 0, "\x0b", false, ""},
       R"({"kind":"progress","phase":"downloading","fraction":0.0000,"done":0,"total":0,"adapter":"\u000b","integrated_or_cpu":false,"message":""})"},
      {SpriteCacheProgress{"building", 0.123456F, 0, 0, std::nullopt, false, ""},
       R"({"kind":"progress","phase":"building","fraction":0.1235,"done":0,"total":0,"adapter":null,"integrated_or_cpu":false,"message":""})"},
      {SpriteCacheDone{5, 6, 1, 99, "/c", 12.345, "ok"},
       R"({"kind":"done","generated":5,"total":6,"cached":1,"bytes":99,"cache_dir":"/c","elapsed_secs":12.35,"message":"ok"})"},
      {SpriteCacheDone{0, 0, 0, 0, "/c", std::nan(""), ""},
       R"({"kind":"done","generated":0,"total":0,"cached":0,"bytes":0,"cache_dir":"/c","elapsed_secs":0.00,"message":""})"},
      {SpriteCacheDone{0, 0, 0, 0, "/c", -3.0, ""},
       R"({"kind":"done","generated":0,"total":0,"cached":0,"bytes":0,"cache_dir":"/c","elapsed_secs":0.00,"message":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(sprite_cache_event_line(c.event), c.line);
}

TEST(SpriteCacheStatus, PrintWritesOneFlushedLine) {
  ::testing::internal::CaptureStdout();
  print_sprite_cache_event(SpriteCacheError{"a\nb"});
  print_sprite_cache_event(SpriteCacheError{"c"});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "{\"kind\":\"error\",\"message\":\"a\\nb\"}\n{\"kind\":\"error\",\"message\":\"c\"}\n");
}

}  // namespace
}  // namespace tamarack::client
