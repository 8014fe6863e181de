#include "tamarack/conf/net_settings.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "tamarack/testing/fake_env.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::conf {
namespace {

namespace fs = std::filesystem;

ByteString bytes(std::string_view text) { return ByteString(text.begin(), text.end()); }

TEST(NetSettings, GamePlayersFallBackOnNetKeyByKey) {
  const std::string text =
      "[net]\nname = \"Base\"\nicon = 7\nport = 2000\n[net.kel]\nname = \"Kel\"\n[net.g3]\nport = 1\n";
  auto base = parse_net_settings(text, {});
  ASSERT_TRUE(base) << base.error();
  EXPECT_EQ(base->name, bytes("Base"));
  EXPECT_EQ(base->icon, 7);
  EXPECT_EQ(base->team, (ByteString{0xD5, 's', ' ', 'T', 'e', 'a', 'm'}));

  auto kel = parse_game_net_settings(text, "kel", {});
  ASSERT_TRUE(kel);
  NetSettings expected = *base;
  expected.name = bytes("Kel");
  EXPECT_EQ(*kel, expected);

  auto g3 = parse_game_net_settings(text, "g3", {});
  ASSERT_TRUE(g3);
  expected = *base;
  expected.port = 1;
  EXPECT_EQ(*g3, expected);

  // Without [net.kel] the first game's player is the base game's.
  EXPECT_EQ(parse_game_net_settings("net = { name = \"Inline\" }\n", "kel", {}), parse_net_settings("net = { name = \"Inline\" }\n", {}));
}

TEST(NetSettings, TableValues) {
  const struct {
    std::string_view table;
    ConfResult<NetSettings> result;
  } cases[] = {
      {"colors = [1, 2, 3, 70000, 4, 5, 6, 7, 8]",
       [] {
         NetSettings s;
         s.colors = {1, 2, 3, 4, 5, 6, 7, 8};
         return s;
       }()},
      {"colors = [1, 2, 3, 4, 5, 6, 7]",
       std::unexpected(ConfError::value("net.colors must be eight numbers from 0 to 65535"))},
      {"colors = \"red\"", std::unexpected(ConfError::value("net.colors must be eight numbers from 0 to 65535"))},
      {"name = 5\naddress = \"1.2.3.4\"",
       [] {
         NetSettings s;
         s.address = bytes("1.2.3.4");
         return s;
       }()},
      {"icon = 65536", std::unexpected(ConfError::value("net.icon must be a number from 0 to 65535"))},
      {"icon = -1\nport = 99999", std::unexpected(ConfError::value("net.icon must be a number from 0 to 65535"))},
      {"port = 99999", std::unexpected(ConfError::value("net.port must be a port number"))},
      {"port = \"80\"", std::unexpected(ConfError::value("net.port must be a port number"))},
      {"team = \"\\u0152uvre\"",
       [] {
         NetSettings s;
         s.team = bytes("?uvre");  // a character above U+00FF is no byte of the game's
         return s;
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_net_settings(fmt::format("[net]\n{}\n", c.table), {}), c.result) << c.table;
}

TEST(NetSettings, RoundTripThroughTheFileKeepsTheUsersLines) {
  testing::TempDir dir;
  const auto path = dir.write_text("tamarack.toml", "# my setup\n[display]\nfog = \"on\" # keep\n\n[net]\nicon = 3 # me\n");
  NetSettings player;
  player.name = ByteString{'Z', 0xE9, 0x00, 0xFF};
  player.team = ByteString{0xD5, 'x'};
  player.icon = 65535;
  player.colors = {0, 1, 2, 3, 65535, 5, 6, 7};
  player.port = 0;
  player.address = bytes("host:1");
  ASSERT_TRUE(write_net_settings(path, player));
  EXPECT_EQ(read_net_settings(path), player);

  NetSettings kel = player;
  kel.name = bytes("K");
  ASSERT_TRUE(write_kel_net_settings(path, kel));
  EXPECT_EQ(read_kel_net_settings(path), kel);
  EXPECT_EQ(read_net_settings(path), player);
  EXPECT_EQ(read_g3_net_settings(path), player);
  const std::string text = testing::read_text_file(path);
  EXPECT_TRUE(text.starts_with("# my setup\n[display]\nfog = \"on\" # keep\n\n[net]\n")) << text;
  EXPECT_NE(text.find("icon = 65535 # me\n"), std::string::npos) << text;
  EXPECT_NE(text.find("name = \"Z\u00e9\\u0000\u00ff\""), std::string::npos) << text;

  EXPECT_EQ(read_net_settings(dir / "missing.toml"), NetSettings{});
  const auto broken = dir.write_text("broken.toml", "[net\n");
  EXPECT_FALSE(read_net_settings(broken));
}

TEST(MetaserverSettings, KeysAndTheirErrors) {
  MemoryCredentialStore store;
  const struct {
    std::string_view table;
    std::string error;
  } errors[] = {
      {"plugin = 1", "net.metaserver.plugin must be a string"},
      {"login = true", "net.metaserver.login must be a string"},
      {"save_password = \"yes\"", "net.metaserver.save_password must be true or false"},
      {"password = 12", "net.metaserver.password must be a hex string"},
      {"save_password = true\npassword = \"abc\"", "net.metaserver.password must have an even number of hex digits"},
      {"save_password = true\npassword = \"zz\"", "net.metaserver.password contains non-hex characters"},
      {"update_appearance = 0", "net.metaserver.update_appearance must be true or false"},
      {"last_room = 40000", "net.metaserver.last_room must be a 16-bit room id"},
      {"last_room = 1.0", "net.metaserver.last_room must be a 16-bit room id"},
      {"host_override = 5", "net.metaserver.host_override must be a string"},
      // The first error in the fixed order wins, whatever the file's order.
      {"host_override = 5\nplugin = 1", "net.metaserver.plugin must be a string"},
  };
  for (const auto& c : errors) {
    auto result = parse_metaserver_settings(fmt::format("[net.metaserver]\n{}\n", c.table), store);
    ASSERT_FALSE(result) << c.table;
    EXPECT_EQ(result.error(), ConfError::value(c.error)) << c.table;
  }

  auto read = parse_metaserver_settings(
      "[net.metaserver]\nplugin = \"p\"\nlogin = \"\u00d5me\"\nlast_room = -1\nhost_override = \"  \"\n"
      "update_appearance = true\n",
      store);
  ASSERT_TRUE(read) << read.error();
  MetaserverSettings expected;
  expected.plugin = "p";
  expected.login = ByteString{0xD5, 'm', 'e'};
  expected.update_appearance = true;
  EXPECT_EQ(*read, expected);
  EXPECT_EQ(parse_metaserver_settings("[net.metaserver]\nlast_room = 12\nhost_override = \" h:1 \"\n", store)
                .value()
                .last_room,
            12);
  EXPECT_EQ(parse_metaserver_settings("[net.metaserver]\nhost_override = \" h:1 \"\n", store).value().host_override,
            "h:1");
}

TEST(MetaserverSettings, AFilePasswordIsReadOnlyWhenSaved) {
  MemoryCredentialStore store;
  auto unsaved = parse_metaserver_settings("[net.metaserver]\npassword = \"41 42\"\n", store);
  ASSERT_TRUE(unsaved);
  EXPECT_TRUE(unsaved->password.empty());
  // save_password after password in the file: the keys are read in their fixed order.
  auto saved = parse_metaserver_settings("[net.metaserver]\npassword = \" 4142ff \"\nsave_password = true\n", store);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->password, (ByteString{0x41, 0x42, 0xFF}));
}

TEST(MetaserverSettings, TheSavedPasswordComesFromTheStore) {
  MemoryCredentialStore store;
  store.entries[{"orlesk metaserver", "me"}] = bytes("secret");
  auto read = parse_metaserver_settings("[net.metaserver]\nlogin = \"me\"\nsave_password = true\n", store);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->password, bytes("secret"));
  store.available = false;
  read = parse_metaserver_settings("[net.metaserver]\nlogin = \"me\"\nsave_password = true\n", store);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->password.empty());
}

TEST(MetaserverSettings, RoundTripKeepsThePasswordOutOfTheFile) {
  testing::TempDir dir;
  const auto path = dir.write_text("tamarack.toml", "[net]\nname = \"x\"\n");
  MemoryCredentialStore store;
  MetaserverSettings settings;
  settings.login = ByteString{'m', 0xE9};
  settings.password = bytes("hunter2");
  settings.save_password = true;
  settings.last_room = 3;
  settings.host_override = "meta.example:6321";
  ASSERT_TRUE(settings_write_metaserver(path, settings, store));
  EXPECT_EQ(testing::read_text_file(path),
            "[net]\nname = \"x\"\n\n[net.metaserver]\nplugin = \"orlesk metaserver\"\nlogin = \"m\u00e9\"\n"
            "password = \"\"\nsave_password = true\nupdate_appearance = false\nlast_room = 3\n"
            "host_override = \"meta.example:6321\"\n");
  EXPECT_EQ(store.entries.at({"orlesk metaserver", "m\u00e9"}), bytes("hunter2"));
  EXPECT_EQ(read_metaserver_settings(path, store), settings);

  settings.save_password = false;
  settings.last_room.reset();
  settings.host_override.reset();
  ASSERT_TRUE(settings_write_metaserver(path, settings, store));
  EXPECT_TRUE(store.entries.empty());
  const std::string text = testing::read_text_file(path);
  EXPECT_NE(text.find("last_room = -1\nhost_override = \"\"\n"), std::string::npos) << text;
  settings.password.clear();
  EXPECT_EQ(read_metaserver_settings(path, store), settings);

  // Without a store the file is still written and no password lands anywhere.
  store.available = false;
  settings.save_password = true;
  settings.password = bytes("pw");
  ASSERT_TRUE(settings_write_metaserver(path, settings, store));
  EXPECT_EQ(testing::read_text_file(path).find("pw"), std::string::npos);
}

TEST(MetaserverSettings, ReadingChangesNeitherTheFileNorTheStore) {
  testing::TempDir dir;
  const std::string old_text =
      "[net.metaserver]\nlogin = \"me\"\npassword = \"70617373\"   # old\nsave_password = true\n";
  const auto path = dir.write_text("tamarack.toml", old_text);
  MemoryCredentialStore store;
  auto read = read_metaserver_settings(path, store);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->password, bytes("pass"));
  EXPECT_TRUE(read->further_flag);
  EXPECT_EQ(testing::read_text_file(path), old_text);
  EXPECT_TRUE(store.entries.empty());
}

TEST(MetaserverSettings, StartUpMovesAnOldFilePasswordIntoTheStore) {
  testing::TempDir dir;
  const std::string old_text =
      "[net.metaserver]\nlogin = \"me\"\npassword = \"70617373\"   # old\nsave_password = true\n";
  const auto path = dir.write_text("tamarack.toml", old_text);
  MemoryCredentialStore store;
  store.available = false;
  migrate_metaserver_password(path, store);
  EXPECT_EQ(testing::read_text_file(path), old_text);  // no store: the file stays as it is

  store.available = true;
  migrate_metaserver_password(path, store);
  EXPECT_EQ(store.entries.at({"orlesk metaserver", "me"}), bytes("pass"));
  EXPECT_EQ(testing::read_text_file(path), "[net.metaserver]\nlogin = \"me\"\npassword = \"\"   # old\nsave_password = true\n");
  EXPECT_EQ(read_metaserver_settings(path, store).value().password, bytes("pass"));

  // Nothing to move, or nothing to read: nothing changes and nothing fails.
  migrate_metaserver_password(path, store);
  migrate_metaserver_password(dir.path() / "missing.toml", store);
  EXPECT_FALSE(fs::exists(dir.path() / "missing.toml"));
}

TEST(CredentialStore, WithoutASessionBusTheStoreFailsAtOnce) {
  auto store = secret_service_store(testing::fake_env({{"HOME", "/nowhere"}}), std::chrono::seconds(60));
  const auto start = std::chrono::steady_clock::now();
  auto lookup = store->lookup("orlesk metaserver", "me");
  ASSERT_FALSE(lookup);
  EXPECT_EQ(lookup.error(), ConfError::credential_store("the credential store is not available: no session bus"));
  EXPECT_FALSE(store->store("orlesk metaserver", "me", bytes("pw")));
  EXPECT_FALSE(store->remove("orlesk metaserver", "me"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace tamarack::conf
