#include "tamarack/sim/projectile_groups.hpp"

#include "tamarack/sim/engine_host.hpp"

namespace tamarack::sim {

EngineResult<void> new_projectile_group(EngineHost&, const GroupRequest&) { return {}; }

EngineResult<void> spawn_group_member(EngineHost&, const GroupRequest&, const ObjectSnapshot&, const GroupPartValues&,
                                      common::TagId, const MemberSites&) {
  return {};
}

EngineResult<void> new_projectile_group(EngineHost&, EngineRng, const ProjectileGroupSpawn&) { return {}; }

EngineResult<GroupRequest> media_splash_request(const std::optional<MediaSplashGroups>&, const ProjectileRecord&,
                                                std::uint32_t, std::int32_t) {
  return GroupRequest{};
}

EngineResult<void> projectile_entered_media(SimWorld&, const ProjectileRecord&, std::uint32_t, std::uint32_t) {
  return {};
}

}  // namespace tamarack::sim
