#include "tamarack/common/report/redact.hpp"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

namespace tamarack::common::report {
namespace {

RedactionContext context_of(const std::map<std::string, std::string>& env) {
  return RedactionContext::from_lookup([&](const char* name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

TEST(RedactionContext, TrimsDeduplicatesAndDropsShortValues) {
  const auto context = context_of({{"HOME", "/home/bob//"},
                                   {"USERPROFILE", "/home/bob"},
                                   {"APPDATA", "C:\\"},
                                   {"LOCALAPPDATA", "\\\\"},
                                   {"USERNAME", "al"},
                                   {"USER", "bob"}});
  EXPECT_EQ(context.home_dirs, std::vector<std::string>{"/home/bob"});
  EXPECT_EQ(context.app_data_dirs, std::vector<std::string>{"C:\\"});  // a drive root stays whole
  EXPECT_EQ(context.user_names, std::vector<std::string>{"bob"});      // two letters are too short

  const auto short_home = context_of({{"HOME", "a//"}, {"USERPROFILE", "/"}, {"USER", "\xff\xfe\xfd"}});
  EXPECT_TRUE(short_home.home_dirs.empty());
  EXPECT_TRUE(short_home.user_names.empty());  // not valid Unicode
}

struct TextCase {
  const char* input;
  const char* expected;
};

void expect_redacted(const RedactionContext& context, std::initializer_list<TextCase> cases) {
  for (const TextCase& c : cases) EXPECT_EQ(redact_text(c.input, context), c.expected) << "input: " << c.input;
}

TEST(RedactText, WindowsHomeFolderInEveryForm) {
  const auto context = context_of({{"USERPROFILE", "C:\\Users\\Ann\\"}});
  expect_redacted(context, {
                               {"C:\\Users\\Ann\\AppData\\x.log", "<HOME>\\AppData\\x.log"},
                               {"c:/users/ann/x", "<HOME>/x"},
                               {"C:\\\\Users\\\\Ann\\\\x", "<HOME>\\\\x"},
                               {"\"C:\\Users\\Ann\"", "\"<HOME>\""},
                               {"{\"p\": \"C:\\\\Users\\\\Ann\\\\p\"}", "{\"p\": \"<HOME>\\\\p\"}"},
                               // Not the whole folder: the user-folder layout takes over.
                               {"C:\\Users\\Anna\\x", "C:\\Users\\<USER>\\x"},
                               {"XC:\\Users\\Ann\\x", "XC:\\Users\\Ann\\x"},
                           });
}

TEST(RedactText, ApplicationDataFolderInsideHomeGoesFirst) {
  const auto context =
      context_of({{"USERPROFILE", "C:\\Users\\Ann"}, {"APPDATA", "C:\\Users\\Ann\\AppData\\Roaming"}});
  expect_redacted(context, {{"C:\\Users\\Ann\\AppData\\Roaming\\p", "<HOME>\\p"}, {"C:\\Users\\Ann", "<HOME>"}});
}

TEST(RedactText, UnixHomeFolderIsExact) {
  const auto context = context_of({{"HOME", "/home/bob"}});
  expect_redacted(context, {
                               {"/home/bob/.cache", "<HOME>/.cache"},
                               {"/HOME/BOB/.cache", "/HOME/BOB/.cache"},
                               {"at /home/bob: done", "at <HOME>: done"},
                               {"/home/bobby/x", "/home/<USER>/x"},
                           });
}

TEST(RedactText, UserFolderLayouts) {
  const RedactionContext none;
  expect_redacted(none, {
                            {"file:///home/carl/x", "file:///home/<USER>/x"},
                            {"x/home/carl", "x/home/carl"},
                            {"my-/home/carl", "my-/home/carl"},
                            {"a//home/carl", "a//home/carl"},
                            {"/Users/", "/Users/"},
                            {"/home/ x", "/home/ x"},
                            {"see /Users/dana/Library", "see /Users/<USER>/Library"},
                            {"D:\\users\\Eve\\x", "D:\\users\\<USER>\\x"},
                            {"D:/Users/Eve", "D:/Users/<USER>"},
                            {"D:\\\\Users\\\\Eve\\\\x", "D:\\\\Users\\\\<USER>\\\\x"},
                            {"D:\\Users\\", "D:\\Users\\"},
                            {"/home/\xc3\xa9mile/x", "/home/<USER>/x"},
                        });
}

TEST(RedactText, UserNameOnlyAsAPathComponent) {
  const auto context = context_of({{"USER", "bob"}});
  expect_redacted(context, {
                               {"/srv/bob/data", "/srv/<USER>/data"},
                               {"/srv/bobby", "/srv/bobby"},
                               {"bob", "bob"},
                               {"bob and /bob", "bob and /<USER>"},
                               {"D:\\BOB\\x", "D:\\<USER>\\x"},
                               {"/srv/BOB", "/srv/BOB"},
                           });
  expect_redacted(context_of({{"USER", "al"}}), {{"/srv/al/x", "/srv/al/x"}});
}

TEST(RedactText, NetworkOptionValues) {
  const RedactionContext none;
  expect_redacted(none, {
                            {"--net-join 10.0.0.2:3453", "--net-join <IP>"},
                            {"--net-join=localhost:3453", "--net-join=localhost:3453"},
                            {"--net-host 127.0.0.1", "--net-host 127.0.0.1"},
                            {"--net-join [::1]:3453", "--net-join <IP>]:3453"},
                            {"--net-password 'hunter 2' x", "--net-password '<REDACTED>' x"},
                            {"--net-password \"open", "--net-password \"<REDACTED>"},
                            {"--net-name Bob,", "--net-name <PLAYER>,"},
                            {"--net-name \t Bob", "--net-name \t <PLAYER>"},
                            {"x--net-name Bob", "x--net-name Bob"},
                            {"--net-name", "--net-name"},
                            {"--net-name ", "--net-name "},
                            {"--net-name=''", "--net-name=''"},
                            {"--metaserver-host meta.example.org:6321 up", "--metaserver-host <IP> up"},
                            {"args: [\"--net-join\", \"x\"]", "args: [\"--net-join\", \"x\"]"},
                        });
}

TEST(RedactText, Ipv6Addresses) {
  const RedactionContext none;
  expect_redacted(none, {
                            {"[fe80::1%eth0]:3453", "[<IP>]:3453"},
                            {"[::1]:80", "[::1]:80"},
                            {"fe80::1", "<IP>"},
                            {"2001:db8::", "<IP>"},
                            {"::", "<IP>"},
                            {"to 2001:db8:0:0:1:0:0:1.", "to <IP>."},
                            {"::ffff:10.1.2.3", "<IP>"},
                            {"1:2:3:4:5:6:7:8:", "<IP>:"},
                            {"12:34:56", "12:34:56"},
                            {"aa:bb:cc:dd:ee:ff", "aa:bb:cc:dd:ee:ff"},
                            {"cafe::beef", "cafe::beef"},
                            {"std::io", "std::io"},
                            {"at 10:57:26.220", "at 10:57:26.220"},
                            {"[not::an:addr:x]", "[not::an:addr:x]"},
                            {"1::2::3", "1::2::3"},
                            {"a.fe80::1", "a.<IP>"},
                            {"[[fe80::1]", "[[<IP>]"},
                            {"[x] [::2]", "[x] [<IP>]"},
                        });
  // Trailing dots are dropped one by one, however many there are.
  const std::string dots(60, '.');
  EXPECT_EQ(redact_text("1:2::" + dots, none), "<IP>" + dots);
}

TEST(RedactText, Ipv4Addresses) {
  const RedactionContext none;
  expect_redacted(none, {
                            {"1.2.3.4", "<IP>"},
                            {"1.2.3.4:8080", "<IP>:8080"},
                            {"10.0.0.1.", "<IP>."},
                            {"(255.255.255.255)", "(<IP>)"},
                            {"127.0.0.1", "127.0.0.1"},
                            {"1.2.3.4.5", "1.2.3.4.5"},
                            {"1.8.5", "1.8.5"},
                            {"01.2.3.4", "01.2.3.4"},
                            {"256.1.1.1", "256.1.1.1"},
                            {"v1.2.3.4", "v1.2.3.4"},
                            {"1.2.3.4x", "1.2.3.4x"},
                        });
}

TEST(RedactText, PlaceholdersSurviveASecondPass) {
  const auto context = context_of({{"HOME", "/home/bob"}, {"USER", "bob"}});
  for (const char* text : {"/home/<USER>/x", "C:\\Users\\<USER>", "--net-join <IP>", "[<IP>]", "<HOME>/x"}) {
    EXPECT_EQ(redact_text(text, context), text);
  }
}

TEST(RedactText, DamagedTextNeverBreaks) {
  const auto context = context_of({{"HOME", "/home/bob"}, {"USERPROFILE", "C:\\Users\\Ann"}, {"USER", "bob"}});
  std::string text = "C:\\Users\\Ann\\x /home/bob --net-join 1.2.3.4 [fe80::1] \xc3\xa9 /srv/bob";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    const std::string part = text.substr(0, cut) + "\xe2\x82";  // ends inside a character
    EXPECT_NO_FATAL_FAILURE(redact_text(part, context));
  }
  EXPECT_EQ(redact_text("", context), "");
}

TEST(IsSafeHost, Table) {
  const struct {
    const char* value;
    bool safe;
  } cases[] = {
      {"localhost", true},
      {" LOCALHOST:3453 ", true},
      {"127.0.0.1", true},
      {"127.8.9.10:80", true},
      {"[::1]:3453", true},
      {"::1", true},
      {"http://localhost:8080/path", true},
      {"https://127.0.0.1/x", true},
      {"localhost/x", true},
      {"", false},
      {"  ", false},
      {"10.0.0.2", false},
      {"0.0.0.0", false},
      {"[::1", false},
      {"[fe80::1]:80", false},
      {"example.org", false},
      {"<IP>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_host(c.value), c.safe) << c.value;
  EXPECT_TRUE(is_safe_host(report_service_host()));
  EXPECT_TRUE(is_safe_host("https://" + std::string(report_service_host()) + "/api/v1/reports"));
}

TEST(RedactArgs, OptionsAndTheirValues) {
  const auto context = context_of({{"USERPROFILE", "C:\\Users\\Ann"}});
  const std::vector<std::string> args = {"--net-join", "10.1.2.3:3453", "--net-name", "Ann",
                                         "--net-host", "127.0.0.1",     "--net-host=localhost",
                                         "--net-host=0.0.0.0", "--net-password=", "--net-join=",
                                         "--net-joinx=1", "--data C:\\Users\\Ann\\G", "-v"};
  const std::vector<std::string> expected = {"--net-join", "<IP>",      "--net-name", "<PLAYER>",
                                             "--net-host", "127.0.0.1", "--net-host=localhost",
                                             "--net-host=<IP>", "--net-password=<REDACTED>", "--net-join=<IP>",
                                             "--net-joinx=1", "--data <HOME>\\G", "-v"};
  EXPECT_EQ(redact_args(args, context), expected);
}

TEST(RedactArgs, ExpectedValueIsNeverExamined) {
  const RedactionContext none;
  EXPECT_EQ(redact_args({"--net-name", "--net-join", "1.2.3.4"}, none),
            (std::vector<std::string>{"--net-name", "<PLAYER>", "<IP>"}));
  EXPECT_EQ(redact_args({"--net-password", "--net-name"}, none),
            (std::vector<std::string>{"--net-password", "<REDACTED>"}));
  EXPECT_EQ(redact_args({"x", "--net-join"}, none), (std::vector<std::string>{"x", "--net-join"}));
  EXPECT_TRUE(redact_args({}, none).empty());
}

TEST(NormalizeKeyPath, Table) {
  const struct {
    const char* text;
    const char* path;
  } cases[] = {
      {"Net . \"MetaServer\"", "net.metaserver"},
      {"net..metaserver", "net.metaserver"},
      {"net.metaserver", "net.metaserver"},
      {" 'net' . \"kel\" .  Name ", "net.kel.name"},
      {"\"\"", ""},
      {"  ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_key_path(c.text), c.path) << c.text;
}

struct ConfigCase {
  const char* name;
  const char* input;
  const char* expected;
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class RedactConfig : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(RedactConfig, Redacts) {
  const auto context = context_of({{"HOME", "/home/bob"}});
  EXPECT_EQ(redact_config_toml(GetParam().input, context), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedactConfig,
    ::testing::Values(
        ConfigCase{"NetTable",
                   "[net]\nname = \"Ann\"\nteam = 'Red' # x\naddress = \"127.0.0.1\"\naddress = \"\"\n"
                   "address = \"10.0.0.7\"\naddress = 5\n  name   = \"Ann\" # me\nport = 3453\n",
                   "[net]\nname = \"<PLAYER>\"\nteam = \"<TEAM>\" # x\naddress = \"127.0.0.1\"\naddress = \"\"\n"
                   "address = \"<IP>\"\naddress = \"<IP>\"\n  name   = \"<PLAYER>\" # me\nport = 3453\n"},
        ConfigCase{"Metaserver",
                   "[net.metaserver]\nlogin = \"bob\"\npassword = \"a#b\" # mine\nlast_room = 3\n"
                   "host_override = 'localhost:6321'\nhost_override = \"meta.example.org\"\n",
                   "[net.metaserver]\nlogin = \"<LOGIN>\"\npassword = \"<REDACTED>\" # mine\nlast_room = 3\n"
                   "host_override = 'localhost:6321'\nhost_override = \"<IP>\"\n"},
        ConfigCase{"PerGameTables",
                   "[net.kel]\nname = \"A\"\n[net.g3]\nteam = \"B\"\naddress = \"1.2.3.4\"\nplayer_name = \"C\"\n",
                   "[net.kel]\nname = \"<PLAYER>\"\n[net.g3]\nteam = \"<TEAM>\"\naddress = \"<IP>\"\n"
                   "player_name = \"<PLAYER>\"\n"},
        ConfigCase{"DottedKeysAndOtherTables",
                   "net.name = \"Ann\"\nNET.\"Name\" = \"Ann\"\n[game]\nname = \"x\"\n",
                   "net.name = \"<PLAYER>\"\nNET.\"Name\" = \"<PLAYER>\"\n[game]\nname = \"x\"\n"},
        ConfigCase{"ArrayOfTablesAndHeaderComment", "[[net]]\nname = \"A\"\n[net] # players\nname = \"B\"",
                   "[[net]]\nname = \"<PLAYER>\"\n[net] # players\nname = \"<PLAYER>\""},
        ConfigCase{"CarriageReturnsKept", "[net]\r\nname = \"A\"\r\n# c\r\n", "[net]\r\nname = \"<PLAYER>\"\r\n# c\r\n"},
        ConfigCase{"PathsAnywhere", "[game]\ndata = \"/home/bob/gald\" # /home/bob\nhost = \"10.0.0.9\"\n",
                   "[game]\ndata = \"<HOME>/gald\" # <HOME>\nhost = \"<IP>\"\n"},
        ConfigCase{"InlineTables",
                   "net = { name = \"Ann\", team = 'Red', port = 3453 }\n"
                   "[net]\nmetaserver = { login = \"bob\", password = \"x,}y\", last_room = 2 }\n"
                   "kel = { name = \"K\", address = \"127.0.0.1\" } # inline\n",
                   "net = { name = \"<PLAYER>\", team = \"<TEAM>\", port = 3453 }\n"
                   "[net]\nmetaserver = { login = \"<LOGIN>\", password = \"<REDACTED>\", last_room = 2 }\n"
                   "kel = { name = \"<PLAYER>\", address = \"127.0.0.1\" } # inline\n"},
        ConfigCase{"NestedAndDottedInlineTables",
                   "net = { metaserver = { login = \"bob\" }, g3.address = \"10.0.0.1\", players = [{ name = \"Z\" }] }\n",
                   "net = { metaserver = { login = \"<LOGIN>\" }, g3.address = \"<IP>\", players = [{ name = "
                   "\"Z\" }] }\n"},
        ConfigCase{"InlineTableOverSeveralLines",
                   "[net]\nmetaserver = {\n  login = \"bob\", # who\n  password = \"pw\",\n}\nname = \"Ann\"\n",
                   "[net]\nmetaserver = {\n  login = \"<LOGIN>\", # who\n  password = \"<REDACTED>\",\n}\n"
                   "name = \"<PLAYER>\"\n"},
        ConfigCase{"MultiLineStringOfASecret",
                   "[net.metaserver]\npassword = \"\"\"first\nsecond\"\"\" # pw\nlogin = '''\nbob\n'''\nlast_room = 1\n",
                   "[net.metaserver]\npassword = \"<REDACTED>\" # pw\nlogin = \"<LOGIN>\"\nlast_room = 1\n"},
        ConfigCase{"HeaderLookalikeInsideAString",
                   "[net]\nmotd = \"\"\"\n[game]\n\"\"\"\nname = \"Ann\"\n",
                   "[net]\nmotd = \"\"\"\n[game]\n\"\"\"\nname = \"<PLAYER>\"\n"},
        ConfigCase{"UnclosedMultiLineSecretRunsToTheEnd", "[net]\nname = '''Ann\nBob\n",
                   "[net]\nname = \"<PLAYER>\"\n"},
        ConfigCase{"UnclosedInlineTableFallsBackToLines",
                   "[net]\nx = { a = 1\nname = \"Ann\"\n", "[net]\nx = { a = 1\nname = \"<PLAYER>\"\n"},
        ConfigCase{"NotToml", "[net\nname\n= \"A\"\n=\nname = \"unterminated # x\n",
                   "[net\nname\n= \"A\"\n=\nname = \"<PLAYER>\"\n"}),
    [](const ::testing::TestParamInfo<ConfigCase>& param_info) { return std::string(param_info.param.name); });

TEST(RedactConfigToml, DamagedTextNeverBreaks) {
  const std::string text =
      "[net]\nmetaserver = {\n login = \"bob\", password = '''x\ny''' }\nname = [\"a\", { b = \"c\" }]\n";
  const RedactionContext none;
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    for (std::size_t flip = 0; flip < cut; flip += 7) {
      std::string damaged = text.substr(0, cut);
      damaged[flip] = static_cast<char>(damaged[flip] ^ 0x24);
      EXPECT_NO_FATAL_FAILURE(redact_config_toml(damaged, none));
    }
  }
  EXPECT_EQ(redact_config_toml(text, none).find("bob"), std::string::npos);
}

}  // namespace
}  // namespace tamarack::common::report
