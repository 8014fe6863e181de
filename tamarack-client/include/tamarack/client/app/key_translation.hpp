#pragma once
// A key event of the window's event loop as a key code of the key bindings. With the system's
// keyboard layout the key's logical value decides (the character the layout gives, Shift
// included), falling back to its physical position; without it the position alone decides.
// Keys and positions are named by the UI Events `key` and `code` values.

#include <optional>
#include <string>

#include "tamarack/client/platform/event_loop.hpp"
#include "tamarack/conf/controls.hpp"

namespace tamarack::client::app {

struct KeyEvent {
  enum class Logical : unsigned char { Named, Character, Unidentified, Dead };
  enum class Location : unsigned char { Standard, Left, Right, Numpad };

  Logical logical_kind = Logical::Unidentified;
  std::string logical;                  // the named key ("Enter") or the character text
  std::optional<std::string> physical;  // the position ("KeyA"), none when unidentified
  Location location = Location::Standard;
};

// The event loop's key as translate_key_event reads it.
KeyEvent key_event_of(const platform::KeyInput& input);

// None when the key has no code (F16, AltGraph, a keypad comma, ...). "Option" never comes out.
std::optional<conf::KeyCode> translate_key_event(const KeyEvent& event, bool system_layout);

}  // namespace tamarack::client::app
