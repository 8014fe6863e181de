#include "tamarack/client/app/game_choice.hpp"

#include <gtest/gtest.h>

#include "tamarack/testing/tag_archive_builder.hpp"
#include "tamarack/testing/temp_dir.hpp"

namespace tamarack::client::app {
namespace {

namespace fs = std::filesystem;
using common::GameKind;
using Outcome = common::FolderDialogAnswer::Outcome;

tamarack::testing::TestTag some_tag() {
  tamarack::testing::TestTag tag;
  tag.type = "stli";
  tag.id = "mark";
  tag.data = {1, 2, 3, 4};
  return tag;
}

// Data folders of the three games, and a film of the first game.
struct Games {
  tamarack::testing::TempDir dir;
  fs::path gald2 = dir / "Gald II";
  fs::path kel = dir / "Gald_KEL";
  fs::path g3 = dir / "Gald III";
  fs::path kel_film = dir / "films/kel.film";
  fs::path short_film = dir / "films/short.film";

  Games() {
    dir.write("Gald II/tags/small install", tamarack::testing::MonolithBuilder().tag(some_tag()).bytes());
    dir.write("Gald_KEL/tags/ARTSOUND.GOR", tamarack::testing::GorBuilder().tag(some_tag()).bytes());
    dir.write("Gald III/tags/small.tag", tamarack::testing::MonolithBuilder().archive_type(3).tag(some_tag()).bytes());
    std::vector<std::uint8_t> film(64, 0);
    std::copy_n("reco", 4, film.begin() + 32);
    std::copy_n("gald", 4, film.begin() + 60);
    dir.write("films/kel.film", film);
    film.resize(63);
    dir.write("films/short.film", film);
  }

  // Nothing discovered unless given.
  GameDataPlaces places(std::optional<fs::path> kel_found = std::nullopt,
                        std::optional<fs::path> g3_found = std::nullopt) const {
    GameDataPlaces p;
    p.kel_folder = [kel_found] { return kel_found; };
    p.g3_folder = [g3_found] { return g3_found; };
    p.find_kel_film = [](const std::string& replay, const std::optional<fs::path>&) { return fs::path(replay); };
    return p;
  }
};

TEST(GameChoice, Table) {
  const Games g;
  const struct {
    const char* what;
    std::function<void(conf::Args&)> set;
    GameChoice choice;
  } cases[] = {
      {"nothing given", [](conf::Args&) {}, {GameKind::Gald2, std::nullopt}},
      {"--game kel with --kel-data, even with third-game data in --g3-data",
       [&](conf::Args& a) {
         a.game = GameKind::Kel;
         a.kel_data = g.kel;
         a.g3_data = g.g3;
       },
       {GameKind::Kel, g.kel}},
      {"--game gald2 over every sign",
       [&](conf::Args& a) {
         a.game = GameKind::Gald2;
         a.g3_data = g.g3;
       },
       {GameKind::Gald2, std::nullopt}},
      {"--game gald3 without a folder", [&](conf::Args& a) { a.game = GameKind::Gald3; }, {GameKind::Gald3, std::nullopt}},
      {"--g3-data holding third-game data", [&](conf::Args& a) { a.g3_data = g.g3; }, {GameKind::Gald3, g.g3}},
      {"--g3-data holding something else", [&](conf::Args& a) { a.g3_data = g.kel; }, {GameKind::Gald2, std::nullopt}},
      {"--archive .../tags/SMALL.TAG of a third-game folder",
       [&](conf::Args& a) { a.archive = g.g3 / "tags/SMALL.TAG"; },
       {GameKind::Gald3, g.g3}},
      {"--archive small.tag of a base-game folder",
       [&](conf::Args& a) { a.archive = g.gald2 / "tags/small.tag"; },
       {GameKind::Gald2, std::nullopt}},
      {"--replay of a first-game film", [&](conf::Args& a) { a.replay = g.kel_film; }, {GameKind::Kel, std::nullopt}},
      {"--replay of a film shorter than 64 bytes", [&](conf::Args& a) { a.replay = g.short_film; },
       {GameKind::Gald2, std::nullopt}},
      {"--replay of a missing film", [&](conf::Args& a) { a.replay = g.dir / "none"; }, {GameKind::Gald2, std::nullopt}},
      {"--kel-data holding first-game data", [&](conf::Args& a) { a.kel_data = g.kel; }, {GameKind::Kel, g.kel}},
      {"--kel-data holding base-game data", [&](conf::Args& a) { a.kel_data = g.gald2; }, {GameKind::Gald2, std::nullopt}},
      {"--kel-data of base-game data with a first-game film",
       [&](conf::Args& a) {
         a.kel_data = g.gald2;
         a.replay = g.kel_film;
       },
       {GameKind::Kel, g.gald2}},
      {"--kel-data and a third-game sign",
       [&](conf::Args& a) {
         a.kel_data = g.kel;
         a.g3_data = g.g3;
       },
       {GameKind::Gald3, g.g3}},
  };
  for (const auto& c : cases) {
    conf::Args args;
    args.archive = g.gald2 / "tags/small install";
    c.set(args);
    EXPECT_EQ(resolve_game_choice(args, g.places()), c.choice) << c.what;
  }
  // Discovered folders fill in what the options leave out.
  conf::Args kel;
  kel.game = GameKind::Kel;
  EXPECT_EQ(resolve_game_choice(kel, g.places(g.kel)), (GameChoice{GameKind::Kel, g.kel}));
  conf::Args g3;
  g3.game = GameKind::Gald3;
  EXPECT_EQ(resolve_game_choice(g3, g.places(std::nullopt, g.g3)), (GameChoice{GameKind::Gald3, g.g3}));
}

// A folder dialog that gives its answers in turn, and what the steps around it did.
struct FakeUi {
  std::vector<common::FolderDialogAnswer> answers;
  std::vector<std::string> prompts;
  std::vector<std::string> boxes;
  std::vector<std::string> lines;
  std::vector<std::string> saved;
  std::vector<std::string> remembered;

  GameDataUi ui() {
    GameDataUi out;
    out.ask_folder = [this](std::string_view prompt) {
      prompts.emplace_back(prompt);
      if (answers.empty()) return common::FolderDialogAnswer{Outcome::Cancelled, {}};
      auto answer = answers.front();
      answers.erase(answers.begin());
      return answer;
    };
    out.warning_box = [this](std::string_view title, std::string_view text) {
      boxes.push_back(std::string(title) + "|" + std::string(text));
    };
    out.err_line = [this](std::string_view line) { lines.emplace_back(line); };
    out.save_setting = [this](std::string_view key, const fs::path& folder) {
      saved.push_back(std::string(key) + "=" + folder.string());
    };
    out.remember = [this](GameKind game, const fs::path& folder) {
      remembered.push_back(std::string(game_name(game)) + "=" + folder.string());
    };
    return out;
  }
};

TEST(EnsureGameData, PresentDataAndRunsThatNeedNoneGoOnUnasked) {
  const Games g;
  FakeUi fake;
  const auto places = g.places();
  const struct {
    const char* what;
    std::function<void(conf::Args&)> set;
  } cases[] = {
      {"an existing archive", [&](conf::Args& a) { a.archive = g.gald2 / "tags/small install"; }},
      {"a headless run", [](conf::Args& a) { a.headless = true; }},
      {"a screenshot", [&](conf::Args& a) { a.screenshot = g.dir / "shot.png"; }},
      {"a sprite-cache switch", [](conf::Args& a) { a.clear_kel_sprite_cache = true; }},
      {"a session script", [](conf::Args& a) { a.session_script.push_back({}); }},
      {"a rebuild test", [](conf::Args& a) { a.rebuild_first.push_back("00tm"); }},
      {"first-game data", [&](conf::Args& a) { a.kel_data = g.kel; }},
      {"third-game data", [&](conf::Args& a) { a.g3_data = g.g3; }},
  };
  for (const auto& c : cases) {
    conf::Args args;
    args.archive = g.dir / "missing/tags/small install";
    c.set(args);
    const auto outcome = ensure_game_data(args, places, fake.ui());
    ASSERT_TRUE(outcome) << c.what;
    EXPECT_EQ(*outcome, DataOutcome::GoOn) << c.what;
  }
  EXPECT_TRUE(fake.prompts.empty());
}

TEST(EnsureGameData, AskedUntilAValidFolderThenSavedRememberedAndSet) {
  const Games g;
  FakeUi fake;
  fake.answers = {{Outcome::Chosen, g.kel}, {Outcome::Chosen, g.gald2 / "tags"}};
  conf::Args args;
  args.archive = g.dir / "missing/tags/small install";
  const auto outcome = ensure_game_data(args, g.places(), fake.ui());
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, DataOutcome::GoOn);
  EXPECT_EQ(args.archive, g.gald2 / "tags/small install");
  const std::string prompt = "Gald II game data not found. Select your Gald II folder (the folder containing tags/):";
  EXPECT_EQ(fake.prompts, (std::vector<std::string>{prompt, prompt}));
  const std::string title = "Tamarack \u2014 Game Data Not Found";
  const std::string text = "That folder does not contain tags/small install.\nPlease select your Gald II: Duskbinder folder.";
  EXPECT_EQ(fake.boxes, (std::vector<std::string>{title + "|" + text}));
  EXPECT_EQ(fake.lines, (std::vector<std::string>{title + ": " + text}));
  EXPECT_EQ(fake.saved, (std::vector<std::string>{"gald2_data=" + g.gald2.string()}));
  EXPECT_EQ(fake.remembered, (std::vector<std::string>{"gald2=" + g.gald2.string()}));
}

TEST(EnsureGameData, TheOtherGamesFoldersAndTheirTexts) {
  const Games g;
  {
    FakeUi fake;
    fake.answers = {{Outcome::Chosen, g.gald2}, {Outcome::Chosen, g.kel / "tags"}};
    conf::Args args;
    args.game = GameKind::Kel;
    ASSERT_EQ(ensure_game_data(args, g.places(), fake.ui()), DataOutcome::GoOn);
    EXPECT_EQ(args.kel_data, g.kel);
    EXPECT_EQ(fake.prompts.front(),
              "Gald: The Ashen Thrones game data not found. Select your Gald_KEL folder (containing tags/):");
    EXPECT_EQ(fake.lines, (std::vector<std::string>{
                              "Tamarack \u2014 KEL Data Not Found: That folder does not contain Gald: The Ashen Thrones "
                              "tag archives (tags/*.gor).\nPlease select your Gald_KEL folder."}));
    EXPECT_EQ(fake.saved, (std::vector<std::string>{"kel_data=" + g.kel.string()}));
    EXPECT_EQ(fake.remembered, (std::vector<std::string>{"kel=" + g.kel.string()}));
  }
  {
    FakeUi fake;
    fake.answers = {{Outcome::Chosen, g.kel}, {Outcome::Chosen, g.g3}};
    conf::Args args;
    args.game = GameKind::Gald3;
    ASSERT_EQ(ensure_game_data(args, g.places(), fake.ui()), DataOutcome::GoOn);
    EXPECT_EQ(args.g3_data, g.g3);
    EXPECT_EQ(fake.prompts.front(), "Gald III game data not found. Select your Gald III folder (containing tags/small.tag):");
    EXPECT_EQ(fake.lines, (std::vector<std::string>{
                              "Tamarack \u2014 Gald III Data Not Found: That folder does not contain Gald III tag "
                              "archives (tags/small.tag).\nPlease select your Gald III - The Stag Era folder."}));
    EXPECT_EQ(fake.saved, (std::vector<std::string>{"gald3_data=" + g.g3.string()}));
  }
}

// Only the user's cancel stops quietly; a dialog that cannot be shown is the run's error.
TEST(EnsureGameData, CancelStopsAndNoDialogIsAnError) {
  const Games g;
  FakeUi cancelled;
  conf::Args args;
  args.archive = g.dir / "missing";
  EXPECT_EQ(ensure_game_data(args, g.places(), cancelled.ui()), DataOutcome::Stop);
  EXPECT_TRUE(cancelled.saved.empty());

  FakeUi none;
  none.answers = {{Outcome::Unavailable, {}}};
  const auto outcome = ensure_game_data(args, g.places(), none.ui());
  const std::string prompt = "Gald II game data not found. Select your Gald II folder (the folder containing tags/):";
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(), prompt);
  EXPECT_EQ(none.lines, (std::vector<std::string>{prompt}));
}

}  // namespace
}  // namespace tamarack::client::app
