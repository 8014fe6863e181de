#pragma once
// Diagnostic switches read from the environment. Each is a pure function of an environment
// lookup, and the process's own value is read once, when first needed: later changes to the
// environment are not seen. A variable whose value is not UTF-8 counts as unset.

#include <filesystem>
#include <optional>

#include "tamarack/common/environment.hpp"

namespace tamarack::conf {

inline constexpr const char* kMinimapDumpVariable = "GALD2_MINIMAP_DUMP";
inline constexpr const char* kKelSightVariable = "G2_KEL_SIGHT";
inline constexpr const char* kKelSoundLogVariable = "G2_KEL_SOUND_LOG";
inline constexpr const char* kKelGlideVariable = "G2_KEL_GLIDE";

// GALD2_MINIMAP_DUMP: the folder every build of the base game's minimap picture also writes its
// layers into; nothing when unset.
std::optional<std::filesystem::path> minimap_dump_folder(const common::EnvLookup& env);
const std::optional<std::filesystem::path>& minimap_dump_folder();

// G2_KEL_SIGHT: "all" (every cell seen) and "off" (no sight grid), compared exactly; anything
// else, or unset, is the sight the simulation computes.
enum class KelSight : unsigned char { Computed, All, Off };
KelSight kel_sight(const common::EnvLookup& env);
KelSight kel_sight();

// G2_KEL_SOUND_LOG: on whenever the variable exists, even empty or not UTF-8.
bool kel_sound_log(const common::EnvLookup& env);
bool kel_sound_log();

// G2_KEL_GLIDE: glide is on unless the variable is exactly "0".
bool kel_glide(const common::EnvLookup& env);
bool kel_glide();

}  // namespace tamarack::conf
