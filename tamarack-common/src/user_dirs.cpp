#include "tamarack/common/user_dirs.hpp"

#include <system_error>

#include "tamarack/common/utf8.hpp"

namespace tamarack::common {
namespace fs = std::filesystem;

namespace {

// The path less its last component, as a path's parent is commonly defined: nothing for an empty
// path or a bare root, the empty path for a single name. Trailing separators do not count as a
// component.
std::optional<fs::path> parent_of(const fs::path& path) {
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const fs::path trimmed(text);
  if (!trimmed.has_relative_path()) return std::nullopt;
  return trimmed.parent_path();
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<fs::path> home_dir(const EnvLookup& env) {
  if (auto home = non_empty_env(env, "HOME")) return fs::path(*home);
  if (auto profile = non_empty_env(env, "USERPROFILE")) return fs::path(*profile);
  return std::nullopt;
}

std::optional<std::string> home_dir_text(const EnvLookup& env) {
  auto home = home_dir(env);
  if (!home) return std::nullopt;
  std::string text = home->string();
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::optional<fs::path> user_config_dir(const EnvLookup& env) {
  if (auto xdg = non_empty_env(env, "XDG_CONFIG_HOME")) return fs::path(*xdg);
  if (auto home = non_empty_env(env, "HOME")) return fs::path(*home) / ".config";
  if (auto appdata = non_empty_env(env, "APPDATA")) return fs::path(*appdata);
  return std::nullopt;
}

std::optional<fs::path> user_cache_dir(const EnvLookup& env) {
  if (auto xdg = non_empty_env(env, "XDG_CACHE_HOME")) return fs::path(*xdg);
  if (auto home = non_empty_env(env, "HOME")) return fs::path(*home) / ".cache";
  if (auto local = non_empty_env(env, "LOCALAPPDATA")) return fs::path(*local);
  if (auto profile = non_empty_env(env, "USERPROFILE")) return fs::path(*profile) / "AppData" / "Local";
  return std::nullopt;
}

std::optional<fs::path> current_exe() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty()) return std::nullopt;
  return self;
}

std::optional<fs::path> exe_dir() {
  const auto self = current_exe();
  if (!self) return std::nullopt;
  return exe_dir_of(*self);
}

std::optional<fs::path> exe_dir_of(const fs::path& executable) {
  auto parent = parent_of(executable);
  if (!parent) return std::nullopt;
  if (parent->filename() != "MacOS") return parent;
  auto contents = parent_of(*parent);
  if (!contents || contents->filename() != "Contents") return parent;
  auto bundle = parent_of(*contents);
  if (!bundle || !ascii_iequal(bundle->extension().string(), ".app")) return parent;
  if (auto holder = parent_of(*bundle)) return holder;
  return parent;
}

fs::path expand_config_path(std::string_view text, const std::optional<fs::path>& base,
                            const std::optional<fs::path>& home) {
  if (text.size() >= 2 && text.starts_with("~/") && home) return *home / fs::path(text.substr(2));
  fs::path path{std::string(text)};
  if (base && path.is_relative()) return *base / path;
  return path;
}

}  // namespace tamarack::common
