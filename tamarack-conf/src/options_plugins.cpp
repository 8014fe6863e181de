// Which plugins a run loads or hides, which metaserver it talks to, and which film it plays.

#include "option_set.hpp"

namespace tamarack::conf::option_set {

void declare_plugin_options(Declarations& out) {
  out.push_back(with_kind(value("enhancement_packs", "PACK,...", read_text,
                                "Type-6 enhancement packs to load in precedence order (e.g. 'My Pack'), overriding "
                                "automatic pack discovery and ranking"),
                          OptionKind::SplitList));
  out.push_back(with_kind(value("enhancement_pack", "NAME", read_text,
                                "Type-6 enhancement pack to load in precedence order (repeatable; does not split on "
                                "commas; pass 'none' to disable automatic enhancement pack discovery)"),
                          OptionKind::List));
  out.push_back(with_default(value("formation_addon", "AUTO|STOCK|NAME", own(parse_addon_choice_arg),
                                   "Type-6 formation add-on selector: auto (default, highest-version add-on), stock "
                                   "(disable type-6 formation add-ons), or a specific add-on plugin name"),
                             "auto"));
  out.push_back(with_default(value("camera_addon", "AUTO|STOCK|NAME", own(parse_addon_choice_arg),
                                   "Type-6 camera (obpc) add-on selector: auto (default, highest-version add-on), "
                                   "stock (disable type-6 camera add-ons), or a specific add-on plugin name"),
                             "auto"));
  out.push_back(value("metaserver_plugin", "NAME", own(parse_non_empty_name_arg),
                      "Type-7 metaserver component plugin override (defaults to preferences/metaserver plugin or "
                      "orlesk metaserver)"));
  out.push_back(value("metaserver_host", "HOST[:PORT]", own(parse_non_empty_name_arg),
                      "Override the metaserver login server address (HOST or HOST:PORT, default port 6321)"));
  out.push_back(with_kind(value("disabled_plugins", "NAME", read_text,
                                "Hide this Gald II type-1 plugin from New Game, Host, and campaign plugin lists "
                                "without modifying plugins/ (repeatable; films and saved games still load plugins "
                                "they reference)"),
                          OptionKind::List));
  out.push_back(value("replay", "", read_path,
                      "Path to .g2rec recording file to play back; a relative path that does not exist is looked up "
                      "in the game's recordings folder (next to the archive's tags folder)"));
}

}  // namespace tamarack::conf::option_set
