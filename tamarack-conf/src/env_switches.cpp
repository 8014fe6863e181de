#include "tamarack/conf/env_switches.hpp"

#include "tamarack/common/utf8.hpp"

namespace tamarack::conf {
namespace {

std::optional<std::string> utf8_value(const common::EnvLookup& env, const char* name) {
  auto value = env(name);
  if (value && !common::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::filesystem::path> minimap_dump_folder(const common::EnvLookup& env) {
  const auto value = utf8_value(env, kMinimapDumpVariable);
  if (!value) return std::nullopt;
  return std::filesystem::path(*value);
}

const std::optional<std::filesystem::path>& minimap_dump_folder() {
  static const auto folder = minimap_dump_folder(common::process_env());
  return folder;
}

KelSight kel_sight(const common::EnvLookup& env) {
  const auto value = utf8_value(env, kKelSightVariable);
  if (value == "all") return KelSight::All;
  if (value == "off") return KelSight::Off;
  return KelSight::Computed;
}

KelSight kel_sight() {
  static const KelSight sight = kel_sight(common::process_env());
  return sight;
}

bool kel_sound_log(const common::EnvLookup& env) { return env(kKelSoundLogVariable).has_value(); }

bool kel_sound_log() {
  static const bool on = kel_sound_log(common::process_env());
  return on;
}

bool kel_glide(const common::EnvLookup& env) { return utf8_value(env, kKelGlideVariable) != "0"; }

bool kel_glide() {
  static const bool on = kel_glide(common::process_env());
  return on;
}

}  // namespace tamarack::conf
