#pragma once
// The settings texts the client carries: the complete reference (every table in its fixed order,
// every key set to its shipped value or shown commented out with its built-in behaviour) and the
// starter file written on a first interactive start. Both use CR LF line ends.

#include <string_view>

namespace tamarack::conf {

// The shipped settings text: 880 lines. "--write-default-conf FILE" writes it byte for byte, and
// the readers of [interface], [controls], [fog], [lighting], [water] and [kel.controls] take
// their shipped values from it.
std::string_view shipped_settings_text();

// The starter text: 63 lines, a ready setup of the look and sound.
std::string_view starter_settings_text();

}  // namespace tamarack::conf
