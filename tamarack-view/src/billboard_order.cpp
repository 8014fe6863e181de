#include "tamarack/view/billboard_order.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "tamarack/math/float_convert.hpp"

namespace tamarack::view {
namespace {

using Keyed = BillboardOrderScratch::Keyed;

constexpr std::uint32_t kLateFlags =
    billboard_flag::media_effect | billboard_flag::submerged | billboard_flag::reflection;  // 0x45000
constexpr std::uint32_t kUnsortedFlags = billboard_flag::interface_overlay | billboard_flag::ground_arrow;  // 0x0420

// Ascending `order` is descending key (farther first) in the total order of floats.
std::uint32_t descending_order(float key) { return ~math::float_order_key_unsigned(key); }

float key_of(std::uint32_t order) {
  const std::uint32_t ascending = ~order ^ 0x80000000u;  // float_order_key's value as bits
  const auto flip = static_cast<std::uint32_t>(static_cast<std::int32_t>(ascending) >> 31) >> 1;
  return std::bit_cast<float>(ascending ^ flip);
}

// Stable sort by `order`: insertion sort for short groups, an LSD radix sort above that. Both
// give the one order that ties broken by index define.
void sort_keyed(std::vector<Keyed>& items, std::vector<Keyed>& buffer) {
  if (items.size() <= 20) {
    for (std::size_t i = 1; i < items.size(); ++i) {
      const Keyed item = items[i];
      std::size_t j = i;
      while (j > 0 && items[j - 1].order > item.order) {
        items[j] = items[j - 1];
        --j;
      }
      items[j] = item;
    }
    return;
  }
  buffer.resize(items.size());
  for (unsigned shift = 0; shift < 32; shift += 8) {
    std::array<std::uint32_t, 256> counts{};
    for (const Keyed& k : items) ++counts[(k.order >> shift) & 0xFF];
    if (counts[(items[0].order >> shift) & 0xFF] == items.size()) continue;  // all share this byte
    std::uint32_t sum = 0;
    for (std::uint32_t& c : counts) {
      const std::uint32_t here = c;
      c = sum;
      sum += here;
    }
    for (const Keyed& k : items) buffer[counts[(k.order >> shift) & 0xFF]++] = k;
    items.swap(buffer);
  }
}

bool key_at_most(float a, float b) { return math::float_order_key(a) <= math::float_order_key(b); }

// Consecutive instances with the same flag-4 bit form one run: kind 2 when set, else kind 0.
template <typename Flag4>
void emit_grouped(std::vector<DrawRun>& runs, std::uint32_t start, std::uint32_t end, Flag4&& flag4) {
  std::uint32_t i = start;
  while (i < end) {
    const bool set = flag4(i);
    std::uint32_t j = i + 1;
    while (j < end && flag4(j) == set) ++j;
    runs.push_back({set ? DrawRunKind::InterfaceBillboards : DrawRunKind::Billboards, i, j});
    i = j;
  }
}

void extend_or_push(std::vector<DrawRun>& runs, DrawRunKind kind, std::uint32_t start, std::uint32_t end) {
  if (!runs.empty() && runs.back().kind == kind && runs.back().end == start) {
    runs.back().end = end;
  } else {
    runs.push_back({kind, start, end});
  }
}

bool finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(Vec4 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w); }

}  // namespace

void order_billboards(std::vector<BillboardInstance>& instances, Vec3 camera_position, Vec3 view_direction,
                      BillboardOrderScratch& scratch, BillboardOrder& order) {
  order.sorted_keys.clear();
  order.sorted_flag4.clear();
  order.late_keys.clear();
  order.sorted_start = order.sorted_end = order.unsorted_start = order.unsorted_end = 0;
  order.late_start = order.late_end = 0;
  scratch.sorted.clear();
  scratch.late.clear();
  scratch.unsorted.clear();
  const std::size_t n = instances.size();
  if (n == 0) return;

  for (std::size_t i = 0; i < n; ++i) {
    const BillboardInstance& b = instances[i];
    float key = -std::numeric_limits<float>::infinity();
    if (!(b.flags & billboard_flag::non_solid)) {
      Vec3 c = b.position;
      if (b.flags & billboard_flag::connector) {
        c = {c.x + 0.5f * b.anchor.x, c.y + 0.5f * (b.size.x + b.size.y), c.z + 0.5f * b.anchor.y};
      }
      key = (c.x - camera_position.x) * view_direction.x + (c.y - camera_position.y) * view_direction.y +
            (c.z - camera_position.z) * view_direction.z;
    }
    const auto index = static_cast<std::uint32_t>(i);
    if (b.flags & kLateFlags) {
      scratch.late.push_back({descending_order(key), index});
    } else if (b.flags & kUnsortedFlags) {
      scratch.unsorted.push_back(index);
    } else {
      scratch.sorted.push_back({descending_order(key), index});
    }
  }
  sort_keyed(scratch.sorted, scratch.radix);
  sort_keyed(scratch.late, scratch.radix);

  scratch.spare.resize(n);
  std::size_t out = 0;
  for (const Keyed& k : scratch.sorted) {
    scratch.spare[out++] = instances[k.index];
    order.sorted_keys.push_back(key_of(k.order));
    order.sorted_flag4.push_back((instances[k.index].flags & billboard_flag::interface) ? 1 : 0);
  }
  for (const std::uint32_t index : scratch.unsorted) scratch.spare[out++] = instances[index];
  for (const Keyed& k : scratch.late) {
    scratch.spare[out++] = instances[k.index];
    order.late_keys.push_back(key_of(k.order));
  }
  instances.swap(scratch.spare);

  const auto a = static_cast<std::uint32_t>(scratch.sorted.size());
  const auto b = static_cast<std::uint32_t>(scratch.unsorted.size());
  order.sorted_end = a;
  order.unsorted_start = a;
  order.unsorted_end = a + b;
  order.late_start = a + b;
  order.late_end = static_cast<std::uint32_t>(n);
}

void merge_sorted_runs(std::span<const BillboardInstance> instances, const BillboardOrder& order,
                       std::span<const float> other_keys, std::vector<DrawRun>& runs) {
  runs.clear();
  const std::uint32_t a = order.sorted_end;
  const auto m = static_cast<std::uint32_t>(other_keys.size());
  const auto sorted_flag4 = [&](std::uint32_t i) { return order.sorted_flag4[i] != 0; };
  std::uint32_t r = 0;
  std::uint32_t j = 0;
  while (r < a && j < m) {
    // Sprites with flag 0x4 never stop the scan.
    std::uint32_t p = r;
    while (p < a && !(order.sorted_flag4[p] == 0 && key_at_most(order.sorted_keys[p], other_keys[j]))) ++p;
    emit_grouped(runs, r, p, sorted_flag4);
    r = p;
    if (r < a) {
      const std::uint32_t first = j;
      ++j;
      while (j < m && key_at_most(order.sorted_keys[r], other_keys[j])) ++j;
      runs.push_back({DrawRunKind::Others, first, j});
    }
  }
  if (r >= a && j < m) runs.push_back({DrawRunKind::Others, j, m});
  if (j >= m && r < a) emit_grouped(runs, r, a, sorted_flag4);
  emit_grouped(runs, order.unsorted_start, order.unsorted_end, [&](std::uint32_t i) {
    return i < instances.size() && (instances[i].flags & billboard_flag::interface) != 0;
  });
}

void merge_late_runs(const BillboardOrder& order, std::span<const float> other_keys, std::vector<DrawRun>& runs) {
  runs.clear();
  const auto count = static_cast<std::uint32_t>(order.late_keys.size());
  const auto m = static_cast<std::uint32_t>(other_keys.size());
  std::uint32_t i = 0;
  std::uint32_t j = 0;
  while (i < count || j < m) {
    const bool billboard = j >= m || (i < count && key_at_most(other_keys[j], order.late_keys[i]));
    if (billboard) {
      const std::uint32_t index = order.late_start + i++;
      extend_or_push(runs, DrawRunKind::Billboards, index, index + 1);
    } else {
      const std::uint32_t index = j++;
      extend_or_push(runs, DrawRunKind::Others, index, index + 1);
    }
  }
}

void join_occluded_runs(std::span<const DrawRun> runs, std::span<const BillboardInstance> instances,
                        const Mat4& view_projection, std::span<const DrawableRect> other_rects,
                        std::vector<DrawRun>& out, std::vector<ScreenRect>& collected) {
  out.clear();
  std::size_t others = 0;
  std::size_t last_others = 0;
  for (std::size_t l = 0; l < runs.size(); ++l) {
    if (runs[l].kind == DrawRunKind::Others) {
      ++others;
      last_others = l;
    }
  }
  if (others <= 1) {
    out.assign(runs.begin(), runs.end());
    return;
  }
  std::optional<std::size_t> pending;
  bool present = true;
  collected.clear();
  for (std::size_t l = 0; l < runs.size(); ++l) {
    const DrawRun& run = runs[l];
    switch (run.kind) {
      case DrawRunKind::Others: {
        bool joined = false;
        if (pending && present && out[*pending].end == run.start && run.end <= other_rects.size()) {
          float min_x = std::numeric_limits<float>::infinity();
          float min_y = min_x;
          float max_x = -min_x;
          float max_y = -min_x;
          bool known = true;
          for (std::uint32_t k = run.start; k < run.end && known; ++k) {
            known = other_rects[k].known;
            const ScreenRect& r = other_rects[k].rect;
            min_x = std::fmin(min_x, r.min_x);
            min_y = std::fmin(min_y, r.min_y);
            max_x = std::fmax(max_x, r.max_x);
            max_y = std::fmax(max_y, r.max_y);
          }
          max_x += 0.01f;
          max_y += 0.01f;
          if (known) {
            bool overlaps = false;
            for (const ScreenRect& r : collected) {
              if (max_x >= r.min_x && min_x <= r.max_x + 0.01f && max_y >= r.min_y && min_y <= r.max_y + 0.01f) {
                overlaps = true;
                break;
              }
            }
            if (!overlaps) {
              out[*pending].end = run.end;
              joined = true;
            }
          }
        }
        if (!joined) {
          out.push_back(run);
          pending = out.size() - 1;
          present = true;
          collected.clear();
        }
        break;
      }
      case DrawRunKind::InterfaceBillboards:
        present = false;
        extend_or_push(out, run.kind, run.start, run.end);
        break;
      case DrawRunKind::Billboards:
        if (pending && l < last_others && present) {
          for (std::uint32_t i = run.start; i < run.end; ++i) {
            const auto rect = i < instances.size() ? billboard_screen_rect(instances[i], view_projection)
                                                   : std::optional<ScreenRect>{};
            if (!rect) {
              present = false;
              collected.clear();
              break;
            }
            collected.push_back(*rect);
          }
        }
        extend_or_push(out, run.kind, run.start, run.end);
        break;
    }
  }
}

std::optional<ScreenRect> quad_screen_rect(const Mat4& m, const std::array<Vec3, 4>& corners) noexcept {
  ScreenRect rect{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  for (const Vec3& p : corners) {
    const float w = row_dot(m, 3, p);
    if (std::isnan(w) || w <= 1e-4f) return std::nullopt;
    const float x = row_dot(m, 0, p) / w;
    const float y = row_dot(m, 1, p) / w;
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    rect = {std::min(rect.min_x, x), std::min(rect.min_y, y), std::max(rect.max_x, x), std::max(rect.max_y, y)};
  }
  return rect;
}

std::optional<ScreenRect> sphere_screen_rect(const Mat4& m, Vec3 centre, float radius) noexcept {
  const float w = row_dot(m, 3, centre);
  const float e = (std::abs(mat_at(m, 0, 3)) + std::abs(mat_at(m, 1, 3)) + std::abs(mat_at(m, 2, 3))) * radius;
  const float near = w - e;
  const float far = w + e;
  if (std::isnan(near) || near <= 1e-4f || !std::isfinite(far)) return std::nullopt;
  const float cx = row_dot(m, 0, centre);
  const float cy = row_dot(m, 1, centre);
  const float ex = radius * (std::abs(mat_at(m, 0, 0)) + std::abs(mat_at(m, 1, 0)) + std::abs(mat_at(m, 2, 0)));
  const float ey = radius * (std::abs(mat_at(m, 0, 1)) + std::abs(mat_at(m, 1, 1)) + std::abs(mat_at(m, 2, 1)));
  // A NaN on the far side takes the near value.
  const auto lower = [&](float v) {
    const float a = v / near;
    const float b = v / far;
    return std::isnan(b) ? a : std::min(a, b);
  };
  const auto upper = [&](float v) {
    const float a = v / near;
    const float b = v / far;
    return std::isnan(b) ? a : std::max(a, b);
  };
  const ScreenRect rect{lower(cx - ex), lower(cy - ey), upper(cx + ex), upper(cy + ey)};
  if (!std::isfinite(rect.min_x) || !std::isfinite(rect.min_y) || !std::isfinite(rect.max_x) ||
      !std::isfinite(rect.max_y)) {
    return std::nullopt;
  }
  return rect;
}

std::optional<ScreenRect> billboard_screen_rect(const BillboardInstance& b, const Mat4& m) noexcept {
  namespace flag = billboard_flag;
  constexpr std::uint32_t kNoRect = flag::reflection | flag::interface_overlay | flag::ground_arrow | flag::interface;
  if (b.flags & kNoRect) return std::nullopt;
  if (!finite(b.position) || !finite(b.size) || !finite(b.anchor) || !finite(b.media)) return std::nullopt;
  const Vec3 p = b.position;
  if (b.flags & flag::connector) {
    return quad_screen_rect(m, {p, p + Vec3{0.0f, b.size.y, 0.0f}, p + Vec3{b.anchor.x, b.size.x, b.anchor.y},
                                p + Vec3{b.anchor.x, b.size.x + b.size.y, b.anchor.y}});
  }
  if (b.flags & flag::world_quad) {
    return quad_screen_rect(m, {p, Vec3{b.size.x, p.y, b.size.y}, Vec3{b.anchor.x, p.y, b.anchor.y},
                                Vec3{b.media.x, p.y, b.media.y}});
  }
  float radius = 0.0f;
  if (b.flags & flag::velocity_quad) {
    radius = (std::abs(b.media.x) + std::abs(b.media.y) + std::abs(b.media.z)) *
             (std::max(std::abs(b.size.x), std::abs(b.size.y)) + std::max(std::abs(b.anchor.x), std::abs(b.anchor.y)));
  } else {
    const BillboardExtent e = billboard_local_extent(b);
    radius = std::max(std::abs(e.left), std::abs(e.right)) + 0.5f * std::abs(b.size.x) +
             std::max(std::abs(e.bottom), std::abs(e.top)) + 0.5f * std::abs(b.size.y);
  }
  return sphere_screen_rect(m, p, radius * 1.001f + 1e-4f);
}

}  // namespace tamarack::view
