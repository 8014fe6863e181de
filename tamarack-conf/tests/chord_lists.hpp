#pragma once
// Chord lists written as text in the key-binding tests.

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "tamarack/conf/bindings.hpp"

namespace tamarack::conf::test {

using Chords = std::vector<KeyChord>;

inline Chords chords(std::initializer_list<const char*> texts) {
  Chords out;
  for (const char* text : texts) {
    const auto chord = parse_key_chord(text);
    EXPECT_TRUE(chord) << text;
    out.push_back(chord.value_or(KeyChord{}));
  }
  return out;
}

// Absent and empty lists alike come back empty.
inline Chords chords_of(const Bindings& bindings, Action action) {
  const auto span = bindings_chords(bindings, action);
  return {span.begin(), span.end()};
}

}  // namespace tamarack::conf::test
