// The scripted input languages the headless run reads: every accepted form and every message.

#include "tamarack/conf/scripted_input.hpp"

#include <gtest/gtest.h>

namespace tamarack::conf {
namespace {

template <class T>
ConfResult<T> script_refused(std::string text) {
  return std::unexpected(ConfError::value(std::move(text)));
}

const std::string kScriptInvalidDigit = "invalid digit found in string";
const std::string kInvalidFloat = "invalid float literal";

TEST(ScriptedInput, MoveClicks) {
  const struct {
    std::string_view text;
    ConfResult<MoveClick> click;
  } cases[] = {
      {"30:400,300", MoveClick{30, PixelPoint{400, 300}, false}},
      {"+30: 400 , 300.5 :shift", MoveClick{30, PixelPoint{400, 300.5f}, true}},
      {"60:world=1024,2048:shift", MoveClick{60, WorldUnitsPoint{1024, 2048}, true}},
      {"0:world=-5,-2147483648", MoveClick{0, WorldUnitsPoint{-5, -2147483647 - 1}, false}},
      {"30", script_refused<MoveClick>("--move-click 30: no point")},
      {"30:400,300:ctrl", script_refused<MoveClick>("--move-click 30:400,300:ctrl: unknown modifier ctrl")},
      {"30:400,300:shift:shift",
       script_refused<MoveClick>("--move-click 30:400,300:shift:shift: unknown modifier shift:shift")},
      {"30:400", script_refused<MoveClick>("--move-click 30:400: X,Y")},
      {"30:world=1024", script_refused<MoveClick>("expected X,Y, got 1024")},
      {"30:world=1.5,2", script_refused<MoveClick>(kScriptInvalidDigit)},
      {"30:world=1,2147483648", script_refused<MoveClick>("number too large to fit in target type")},
      {"x:1,2", script_refused<MoveClick>(kScriptInvalidDigit)},
      {"-1:1,2", script_refused<MoveClick>(kScriptInvalidDigit)},
      {"30:1,y", script_refused<MoveClick>(kInvalidFloat)},
  };
  for (const auto& c : cases) EXPECT_EQ(read_move_click(c.text), c.click) << c.text;
}

TEST(ScriptedInput, MouseSchedules) {
  const auto schedule = read_mouse_schedule(" 10:click=left@100/200 ;; 40:drag=right@10/10-90/90/5;");
  ASSERT_TRUE(schedule) << schedule.error();
  EXPECT_EQ(*schedule, (std::vector<MouseEntry>{{10, MouseButton::Left, MouseClickAt{100, 200}},
                                                {40, MouseButton::Right, MouseDrag{10, 10, 90, 90, 5}}}));
  EXPECT_EQ(read_mouse_schedule("1:drag=left@-5/-10--90/-1.5/0"),
            (std::vector<MouseEntry>{{1, MouseButton::Left, MouseDrag{-5, -10, -90, -1.5f, 0}}}));
  EXPECT_EQ(read_mouse_schedule("  ;  "), std::vector<MouseEntry>{});

  const struct {
    std::string_view text;
    std::string message;
  } refusals[] = {
      {"click=left@1/2", "--mouse click=left@1/2: no tick"},
      {"10:click", "--mouse 10:click: no event"},
      {"10:click=left", "--mouse 10:click=left: no position"},
      {"10:click=middle@1/2", "--mouse 10:click=middle@1/2: unknown button middle"},
      {"10:press=left@1/2", "--mouse 10:press=left@1/2: unknown event press"},
      {"10:click=left@1", "--mouse 10:click=left@1: X/Y"},
      {"10:drag=left@1/2-3/4", "--mouse 10:drag=left@1/2-3/4: X0/Y0-X1/Y1/N"},
      {"10:drag=left@1/2/3/4/5", "--mouse 10:drag=left@1/2/3/4/5: X0/Y0-X1/Y1/N"},
      {"10:drag=left@1/2-3/4/5/6", "--mouse 10:drag=left@1/2-3/4/5/6: X0/Y0-X1/Y1/N"},
      // The entry, not the whole value, names what was script_refused.
      {"1:click=left@1/2; 2:click=up@1/2 ", "--mouse 2:click=up@1/2: unknown button up"},
      {"x:click=left@1/2", kScriptInvalidDigit},
      {"1:click=left@a/2", kInvalidFloat},
      {"1:drag=left@1/2-3/4/-5", kScriptInvalidDigit},
  };
  for (const auto& c : refusals) {
    EXPECT_EQ(read_mouse_schedule(c.text), script_refused<std::vector<MouseEntry>>(c.message)) << c.text;
  }
}

TEST(ScriptedInput, HudClicksAndPresses) {
  EXPECT_EQ(read_hud_click("10,20"), (HudClick{std::nullopt, 10, 20}));
  EXPECT_EQ(read_hud_click("30: 400 , 590 "), (HudClick{30u, 400, 590}));
  EXPECT_EQ(read_hud_click("-5,20"), (HudClick{std::nullopt, -5, 20}));
  EXPECT_EQ(read_hud_click("10"), script_refused<HudClick>("expected X,Y, got 10"));
  EXPECT_EQ(read_hud_click("30:10"), script_refused<HudClick>("expected X,Y, got 10"));
  EXPECT_EQ(read_hud_click("-1:1,2"), script_refused<HudClick>(kScriptInvalidDigit));
  EXPECT_EQ(read_hud_click("1,2.5"), script_refused<HudClick>(kScriptInvalidDigit));
  EXPECT_EQ(read_hud_press("-1,-1"), (HudClick{std::nullopt, -1, -1}));
  EXPECT_EQ(read_hud_press("30:1,2"), script_refused<HudClick>(kScriptInvalidDigit));
}

TEST(ScriptedInput, ValueCounts) {
  using Four = std::array<float, 4>;
  EXPECT_EQ(read_band_drag({1, 2, 3, 4}), (Four{1, 2, 3, 4}));
  EXPECT_EQ(read_band_drag({1, 2, 3}), script_refused<Four>("--band-drag takes X0,Y0,X1,Y1, got 3 values"));
  EXPECT_EQ(read_place_unit({"wam1", "1024", "-512.5"}), (PlaceUnit{"wam1", 1024, -512.5f}));
  EXPECT_EQ(read_place_unit({"wam1", "1024"}), script_refused<PlaceUnit>("--place-unit takes UNIT,X,Y, got 2 values"));
  EXPECT_EQ(read_place_unit({"wam1", "x", "1"}), script_refused<PlaceUnit>(kInvalidFloat));
}

}  // namespace
}  // namespace tamarack::conf
