#include "tamarack/sim/connectors.hpp"

#include <algorithm>
#include <vector>

#include "tamarack/sim/monster_upkeep.hpp"
#include "tamarack/sim/passability.hpp"

namespace tamarack::sim {

namespace {

std::vector<GridCell>& connector_cell_scratch() {
  thread_local std::vector<GridCell> cells;
  return cells;
}

bool connector_anchor_holds(const EngineWorld& world, const ConnectorPost& post) noexcept {
  return post.kind == kConnectorAttached && post.object < world.objects.size() &&
         world.objects[post.object].excluded == 0;
}

// The cells under the segment become plain ground again, each refreshed for the monsters near
// it; the terrain is copied first when another world shares it.
void connector_give_back(EngineWorld& world, const ConnectorPost& from, const ConnectorPost& to) {
  std::vector<GridCell>& cells = connector_cell_scratch();
  line_cells(from.x, from.y, to.x, to.y, cells);
  for (const GridCell& cell : cells) {
    const std::int32_t width = world.terrain->width;
    const std::int32_t height = world.terrain->height;
    if (width <= 0 || height <= 0) break;
    const std::int32_t column = std::clamp(cell.column, 0, width - 1);
    const std::int32_t row = std::clamp(cell.row, 0, height - 1);
    const std::size_t at = static_cast<std::size_t>(column) + static_cast<std::size_t>(width) * static_cast<std::size_t>(row);
    if (at < world.terrain->cell_words.size()) {
      std::uint16_t& word = world.terrain.mut().cell_words[at];
      word = static_cast<std::uint16_t>((word & 0xFF00u) | kConnectorPlainGround);
    }
    refresh_monster_passability(world, column, row);
  }
  world.terrain_changed = 1;
}

void connector_walk(EngineWorld& world, Connector& connector) {
  std::vector<ConnectorPost>& posts = connector.posts;
  for (std::size_t k = posts.size(); k-- > 0;) {
    ConnectorPost& post = posts[k];
    if (connector_anchor_holds(world, post)) {
      const SceneryObject& object = world.objects[post.object];
      post.x = object.x;
      post.y = object.y;
      continue;
    }
    const std::size_t last = posts.size() - 1;
    const std::size_t previous = k == 0 ? last : k - 1;
    const std::size_t next = k == last ? 0 : k + 1;
    if (posts[previous].marked != 0) {
      posts[previous].marked = 0;
      connector_give_back(world, posts[previous], posts[k]);
    }
    if (posts[k].marked != 0) {
      posts[k].marked = 0;
      connector_give_back(world, posts[k], posts[next]);
    }
    posts.erase(posts.begin() + static_cast<std::ptrdiff_t>(k));
  }
}

}  // namespace

void update_connectors(EngineWorld& world) {
  for (Connector& connector : world.connectors) connector_walk(world, connector);
}

}  // namespace tamarack::sim
