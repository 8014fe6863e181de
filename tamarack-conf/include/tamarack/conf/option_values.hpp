#pragma once
// The value types of the client's options, defined once: the options record, the view settings
// and the settings-file readers all hold these, so any of their headers can be included together.
// Enumerators are numbered in the order their words are listed.

#include <cstdint>
#include <string>

namespace tamarack::conf {

enum class OnOff : std::uint8_t { On, Off };
enum class AutoOnOff : std::uint8_t { Auto, On, Off };
enum class FogMode : std::uint8_t { On, Off, Engine };
enum class EnhancedMode : std::uint8_t { Enhanced, Off };
enum class SamplingMode : std::uint8_t { Software, Linear, Bicubic, Sharp };
enum class ScaleFilter : std::uint8_t { Sharp, Nearest, Linear, Lanczos2 };
enum class CutsceneFilter : std::uint8_t { Sharp, Nearest, Linear, Lanczos2, Fsr1 };
enum class SelectionStyle : std::uint8_t { Gald2, Kel };
// The dialog a frame-budget run opens over the game.
enum class BudgetOverlay : std::uint8_t { Paused, Hints };

struct UiScaleSetting {
  enum class Kind : std::uint8_t { Native, Layout768p, Level };
  Kind kind = Kind::Native;
  std::uint16_t percent = 100;  // for Level: 125, 150, 175, 200, 250, 300 or 400
  friend bool operator==(const UiScaleSetting&, const UiScaleSetting&) = default;
};

struct FpsCap {
  enum class Kind : std::uint8_t { Auto, Fixed, Off };
  Kind kind = Kind::Auto;
  std::uint32_t fps = 0;  // for Fixed
  friend bool operator==(const FpsCap&, const FpsCap&) = default;
};

// Inclusive simulation ticks.
struct TickRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const TickRange&, const TickRange&) = default;
};

// A scripted end of each game: a win or a loss at a tick.
struct ForceEnd {
  bool win = false;
  std::uint32_t tick = 0;
  friend bool operator==(const ForceEnd&, const ForceEnd&) = default;
};

// One answer of a scripted session; the four pause steps carry a tick.
struct SessionScriptStep {
  enum class Kind : std::uint8_t {
    Tutorial,
    Quit,
    Intro,
    Restart,
    Next,
    Skip,
    Menu,
    Pause,
    PauseRestart,
    PauseQuit,
    PauseResume,
    FailNextLoad,
  };
  Kind kind = Kind::Tutorial;
  std::uint32_t tick = 0;  // for the pause steps
  friend bool operator==(const SessionScriptStep&, const SessionScriptStep&) = default;
};

// A colour as R,G,B, each from 0 to 1.
struct Rgb {
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The base game's interface art: the 800x600 frame, the stock art, or an interface plugin named
// by its file name exactly as written.
struct MenuArt {
  enum class Kind : std::uint8_t { Frame800x600, Stock, Plugin };
  Kind kind = Kind::Frame800x600;
  std::string plugin;  // for Plugin
  friend bool operator==(const MenuArt&, const MenuArt&) = default;
};

// The choice of a type-6 add-on (formation and camera add-ons).
struct AddonChoice {
  enum class Kind : std::uint8_t { Auto, Stock, Plugin };
  Kind kind = Kind::Auto;
  std::string plugin;  // the trimmed name, for Plugin
  friend bool operator==(const AddonChoice&, const AddonChoice&) = default;
};

}  // namespace tamarack::conf
