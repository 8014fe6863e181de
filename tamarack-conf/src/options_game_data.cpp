// Where the game data lies, which game a run plays, its map and plugins, and the first game's
// sprite-cache tool.

#include "option_set.hpp"

namespace tamarack::conf::option_set {

void declare_game_data_options(Declarations& out) {
  OptionDecl archive =
      value("archive", "", read_path,
            "Path to tag archive (e.g. 'small install'; default: tags/small install of GALD2_DATA_DIR, "
            "else of the settings file's [game] gald2_data, else of the current folder, else of data/ "
            "beside the executable)");
  archive.short_name = 'a';
  out.push_back(with_default(std::move(archive), default_texts().archive));
  out.push_back(value("game", "", own(parse_game_arg),
                      "The game: duskbinder (Gald II: Duskbinder, the default; gald2 also works), kel (Gald: The "
                      "Ashen Thrones), or gald3 (Gald III: The Stag Era). Without it, the settings file's [game] game; "
                      "without that, a --replay or data folder holding KEL or Gald III data selects it, and anything "
                      "else duskbinder"));
  out.push_back(value("kel_data", "DIR", read_path,
                      "KEL's game folder, the one holding tags/*.gor (default: KEL_DATA_DIR, else the settings file's "
                      "[game] kel_data, else KEL in a Steam Proton prefix). A --replay name is looked up in its "
                      "tags/Local/RECO"));
  out.push_back(flag("kel_15_wire",
                     "With --game kel: emit stock KEL 1.5 wire descriptions (version 0 instead of the KEL5 marker) "
                     "for interoperability with stock KEL 1.5 peers"));
  out.push_back(flag("kel_sprite_cache_status",
                     "Headless: inspect the KEL sprite interpolation cache and print a JSON status line"));
  out.push_back(flag("build_kel_sprite_cache",
                     "Headless: generate any missing or stale KEL sprite interpolation cache files, streaming JSON "
                     "progress lines to stdout"));
  out.push_back(flag("rebuild_kel_sprite_cache",
                     "Headless: delete existing KEL sprite interpolation cache files (preserving RIFE weights) and "
                     "rebuild the full cache"));
  out.push_back(flag("clear_kel_sprite_cache",
                     "Headless: delete existing KEL sprite interpolation cache files (preserving RIFE weights) and "
                     "print the updated JSON status line"));
  out.push_back(value("g3_data", "DIR", read_path,
                      "Gald III's game folder, the one holding tags/small.tag (default: GALD3_DATA_DIR, else the "
                      "settings file's [game] gald3_data, else Gald III in a Steam Proton prefix)"));
  out.push_back(value("textures_archive", "", read_path,
                      "Path to landscape textures archive (defaults to 'large install' in tags dir)"));
  OptionDecl mesh =
      value("mesh", "", read_text,
            "Mesh ID or substring (a film's own mesh takes its place, see --replay). In a window, with no "
            "map named, the run opens on the main menu; --mesh 00tm is the old bare run");
  mesh.short_name = 'm';
  out.push_back(std::move(mesh));
  out.push_back(with_kind(
      value("plugin", "NAME", read_text,
            "Load this installed plugin over the tags, as a film's plugin list does, to reach a map of its with --mesh "
            "(e.g. --plugin 'Patch 1.8.5 Maps' --mesh 84fd, or a Gald III .tag plugin by filename or stem). May be "
            "given more than once. A film names its own plugins, so with --replay only an enhancement pack is taken"),
      OptionKind::List));
  out.push_back(flag("g3_local",
                     "With --game gald3: load loose tag overrides from the Gald III local/ folder on top of base "
                     "archives, ffPatch.tag, and --plugin archives. Ignored when replaying a film"));
}

}  // namespace tamarack::conf::option_set
