#include "tamarack/common/path_components.hpp"

#include <cstdint>

namespace tamarack::common {
namespace {

// In the order components sort.
enum class Part : std::uint8_t { Root, Current, Parent, Name };

struct Component {
  Part part;
  std::string_view name;
};

// Walks a path's components: repeated and trailing separators are ignored, and "." counts only
// at the start of a relative path.
class Components {
 public:
  explicit Components(std::string_view path) noexcept : rest_(path) {}

  std::optional<Component> next() noexcept {
    if (first_) {
      first_ = false;
      if (!rest_.empty() && rest_.front() == '/') {
        skip_separators();
        return Component{Part::Root, {}};
      }
      if (rest_ == "." || rest_.starts_with("./")) {
        rest_.remove_prefix(1);
        skip_separators();
        return Component{Part::Current, {}};
      }
    }
    for (;;) {
      if (rest_.empty()) return std::nullopt;
      const std::size_t end = rest_.find('/');
      const std::string_view name = rest_.substr(0, end);
      rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end);
      skip_separators();
      if (name == ".") continue;
      return Component{name == ".." ? Part::Parent : Part::Name, name};
    }
  }

 private:
  void skip_separators() noexcept {
    while (!rest_.empty() && rest_.front() == '/') rest_.remove_prefix(1);
  }

  std::string_view rest_;
  bool first_ = true;
};

}  // namespace

std::optional<std::string_view> path_file_name(std::string_view path) noexcept {
  Components parts(path);
  std::optional<Component> last;
  while (auto part = parts.next()) last = part;
  if (!last || last->part != Part::Name) return std::nullopt;
  return last->name;
}

int path_compare(std::string_view a, std::string_view b) noexcept {
  Components left(a);
  Components right(b);
  for (;;) {
    const auto l = left.next();
    const auto r = right.next();
    if (!l || !r) return l ? 1 : (r ? -1 : 0);
    if (l->part != r->part) return l->part < r->part ? -1 : 1;
    if (const int c = l->name.compare(r->name); c != 0) return c < 0 ? -1 : 1;
  }
}

bool path_starts_with(std::string_view path, std::string_view base) noexcept {
  Components whole(path);
  Components lead(base);
  for (;;) {
    const auto b = lead.next();
    if (!b) return true;
    const auto p = whole.next();
    if (!p || p->part != b->part || p->name != b->name) return false;
  }
}

}  // namespace tamarack::common
