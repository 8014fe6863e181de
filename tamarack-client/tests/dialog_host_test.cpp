#include "tamarack/client/app/dialog_host.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tamarack::client::app {
namespace {

using InputKind = DialogInputEvent::Kind;

struct RunSeen {
  std::vector<DialogInputEvent> events;
  std::optional<std::vector<DialogInputEvent>> key;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t value = 0;
  std::size_t handed_over_count = 0;
};

class RecordingRuntime final : public DialogRuntime {
 public:
  RecordingRuntime(std::vector<RunSeen>& runs, const DialogHost*& host) : runs_(runs), host_(host) {}
  std::vector<DialogAction> run(const std::vector<DialogInputEvent>& handed_over,
                                const std::optional<std::vector<DialogInputEvent>>& key,
                                const DialogRunInput& input) override {
    runs_.push_back({handed_over, key, input.width, input.height, input.value, host_->handed_over_count});
    return {DialogAction{7, static_cast<std::uint32_t>(handed_over.size())}};
  }

 private:
  std::vector<RunSeen>& runs_;
  const DialogHost*& host_;
};

class DialogHostTest : public ::testing::Test {
 protected:
  DialogHostTest() : host_(new_dialog_host(std::make_unique<RecordingRuntime>(runs_, host_ptr_))) {
    host_ptr_ = &host_;
  }
  std::vector<RunSeen> runs_;
  const DialogHost* host_ptr_ = nullptr;
  DialogHost host_;
};

const DialogInputEvent kMove{InputKind::CursorMoved, 0, 0, 3, 4};
const DialogInputEvent kClick{InputKind::ButtonDown, 1, 0, 0, 0};

TEST_F(DialogHostTest, WithoutAPendingKeyNothingRunsAndTheListsStay) {
  host_.filling = {kMove};
  EXPECT_TRUE(run_dialogs_with_key(host_, 640, 480).empty());
  EXPECT_TRUE(runs_.empty());
  EXPECT_EQ(host_.filling, std::vector<DialogInputEvent>{kMove});
}

TEST_F(DialogHostTest, APendingKeySurvivesTheRunWithTheKey) {
  host_.pending_key = PendingDialogKey{0, {1, 2, 3}, 41};
  host_.filling = {kMove, kClick};
  const auto actions = run_dialogs_with_key(host_, 640, 480);
  EXPECT_EQ(actions, std::vector<DialogAction>{(DialogAction{7, 2})});
  ASSERT_EQ(runs_.size(), 1u);
  EXPECT_EQ(runs_[0].events, (std::vector<DialogInputEvent>{kMove, kClick}));
  ASSERT_TRUE(runs_[0].key.has_value());
  EXPECT_EQ(runs_[0].key->size(), 1u);
  EXPECT_EQ(runs_[0].key->front().key, 41u);
  EXPECT_EQ(runs_[0].width, 640u);
  EXPECT_EQ(runs_[0].height, 480u);
  EXPECT_EQ(runs_[0].value, 19u);
  EXPECT_EQ(runs_[0].handed_over_count, 2u);
  EXPECT_EQ(host_.handed_over_count, 0u);
  EXPECT_TRUE(host_.filling.empty());
  EXPECT_EQ(host_.pending_key, (PendingDialogKey{0, {1, 2, 3}, 41}));
}

TEST_F(DialogHostTest, RunDialogsClearsTheKeyAndHandsEventsOverOnce) {
  host_.pending_key = PendingDialogKey{0, {}, 9};
  host_.filling = {kMove};
  run_dialogs(host_, 800, 600);
  host_.filling.push_back(kClick);
  run_dialogs(host_, 800, 600);
  run_dialogs(host_, 800, 600);
  ASSERT_EQ(runs_.size(), 3u);
  EXPECT_FALSE(runs_[0].key.has_value());
  EXPECT_EQ(runs_[0].events, std::vector<DialogInputEvent>{kMove});
  EXPECT_EQ(runs_[1].events, std::vector<DialogInputEvent>{kClick});
  EXPECT_TRUE(runs_[2].events.empty());
  EXPECT_EQ(host_.pending_key.kind, 2);
}

TEST(DialogHost, FirstEventOfAPointerEvent) {
  using platform::WindowEvent;
  const struct {
    WindowEvent event;
    std::optional<DialogInputEvent> first;
  } cases[] = {
      {WindowEvent{.kind = WindowEvent::Kind::CursorMoved, .x = 5, .y = 6}, DialogInputEvent{InputKind::CursorMoved, 0, 0, 5, 6}},
      {WindowEvent{.kind = WindowEvent::Kind::MouseWheel, .y = -1}, DialogInputEvent{InputKind::Wheel, 0, 0, 0, -1}},
      {WindowEvent{.kind = WindowEvent::Kind::MouseInput, .flag = true, .button = 3},
       DialogInputEvent{InputKind::ButtonDown, 3, 0, 0, 0}},
      {WindowEvent{.kind = WindowEvent::Kind::MouseInput, .flag = false, .button = 1},
       DialogInputEvent{InputKind::ButtonUp, 1, 0, 0, 0}},
      {WindowEvent{.kind = WindowEvent::Kind::Focused, .flag = true}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(first_dialog_event_from_pointer(c.event), c.first);
}

TEST(DialogHost, KeyEvents) {
  std::vector<DialogInputEvent> events;
  dialog_events_from_key(12, true, events);
  dialog_events_from_key(12, false, events);
  EXPECT_EQ(events, (std::vector<DialogInputEvent>{{InputKind::Key, 0, 12, 0, 0}, {InputKind::KeyUp, 0, 12, 0, 0}}));
}

TEST(DialogHost, TheBuilderNeedsAGameDataFolderAboveTheArchive) {
  const struct {
    const char* archive;
    bool built;
  } cases[] = {
      {"/games/Gald II/tags/small install", true},
      {"games/tags/small install", true},
      {"tags/small install", false},
      {"small install", false},
      {"/small install", false},
  };
  for (const auto& c : cases) {
    conf::Args args;
    args.archive = c.archive;
    const auto host = build_dialog_host(args);
    EXPECT_EQ(host.has_value(), c.built) << c.archive;
    if (host) {
      EXPECT_EQ(host->pending_key.kind, 2);
      EXPECT_TRUE(host->flag);
      EXPECT_NE(host->runtime, nullptr);
    } else {
      EXPECT_EQ(host.error().message(), std::string("the game data folder two levels above --archive ") + c.archive +
                                            " cannot be found");
    }
  }
}

TEST(DialogHost, EscapeTextMarkup) {
  EXPECT_EQ(escape_text_markup("plain"), "plain");
  EXPECT_EQ(escape_text_markup("a|b||"), "a||b||||");
  EXPECT_EQ(escape_text_markup(""), "");
}

}  // namespace
}  // namespace tamarack::client::app
