#include "tamarack/conf/run_kind.hpp"

namespace tamarack::conf {

bool is_headless_run(const Args& args) {
  return args.headless || args.screenshot || args.capture_video || args.export_menu_music ||
         args.kel_sprite_cache_status || args.build_kel_sprite_cache || args.rebuild_kel_sprite_cache ||
         args.clear_kel_sprite_cache;
}

bool runs_menus(const Args& args) {
  if (args.session) return true;
  if (args.mesh || args.play || args.net_join || args.net_host || args.replay || args.headless || args.screenshot) {
    return false;
  }
  return !(args.capture_video || args.export_menu_music || args.kel_sprite_cache_status ||
           args.build_kel_sprite_cache || args.rebuild_kel_sprite_cache || args.clear_kel_sprite_cache ||
           args.film_report || args.frame_budget);
}

}  // namespace tamarack::conf
