// Damaged settings texts never crash the readers that take them: each gives a result or an error.

#include <gtest/gtest.h>

#include <string_view>

#include "tamarack/conf/net_settings.hpp"
#include "tamarack/conf/option_arguments.hpp"
#include "tamarack/conf/settings_key_readers.hpp"
#include "tamarack/conf/settings_migrations.hpp"
#include "tamarack/testing/corrupt_bytes.hpp"

namespace tamarack::conf {
namespace {

constexpr std::string_view kFixture =
    "# mine\r\n[display]\r\nkel_fog = false # old\r\nsampling = \"linear\"\r\nkel_smoothing = 'on'\r\n"
    "ui_zoom = 150\r\nwater_maps = [\"85tl\", \"85tk\"]\r\n[net]\r\nname = \"\u00d5me\"\r\ncolors = [1, 2, 3, 4, 5, 6, 7, 8]\r\n"
    "[net.metaserver]\r\nsave_password = true\r\npassword = \"4142\"\r\nlast_room = 7\r\n[sound]\r\nvolume = 2.5\r\n";

TEST(SettingsDamage, EveryReaderSurvivesDamagedTexts) {
  MemoryCredentialStore store;
  const auto* begin = reinterpret_cast<const std::uint8_t*>(kFixture.data());
  std::size_t visited = 0;
  testing::for_each_corruption(std::span<const std::uint8_t>(begin, kFixture.size()), [&](auto bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    (void)migrate_display_keys(text);
    (void)reroot_table_text(text, {"kel", "controls"});
    (void)parse_net_settings(text, {});
    (void)parse_game_net_settings(text, "kel", {});
    (void)parse_metaserver_settings(text, store);
    (void)patch_metaserver_table(text, MetaserverSettings{});
    (void)parse_ui_zoom(text);
    (void)parse_net_downloads(text);
    (void)display_option_arguments(text);
    ++visited;
  }, /*stride=*/3);
  EXPECT_GT(visited, kFixture.size());
}

}  // namespace
}  // namespace tamarack::conf
