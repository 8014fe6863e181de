// The help output, byte for byte: the options in table order without the hidden ones, their
// names and value names, each help text, the defaults and the accepted words of named choices.

#include <gtest/gtest.h>

#include <sstream>

#include "tamarack/conf/options.hpp"

namespace tamarack::conf {
namespace {

// @ARCHIVE@ stands for --archive's default, which depends on the machine's folders.
constexpr std::string_view kHelp = R"help(Gald II: Duskbinder 3D Client

Usage: tamarack [OPTIONS]

Options:
  -a, --archive <ARCHIVE>
          Path to tag archive (e.g. 'small install'; default: tags/small install of GALD2_DATA_DIR, else of the settings file's [game] gald2_data, else of the current folder, else of data/ beside the executable) [default: @ARCHIVE@]
      --game <GAME>
          The game: duskbinder (Gald II: Duskbinder, the default; gald2 also works), kel (Gald: The Ashen Thrones), or gald3 (Gald III: The Stag Era). Without it, the settings file's [game] game; without that, a --replay or data folder holding KEL or Gald III data selects it, and anything else duskbinder
      --kel-data <DIR>
          KEL's game folder, the one holding tags/*.gor (default: KEL_DATA_DIR, else the settings file's [game] kel_data, else KEL in a Steam Proton prefix). A --replay name is looked up in its tags/Local/RECO
      --kel-15-wire
          With --game kel: emit stock KEL 1.5 wire descriptions (version 0 instead of the KEL5 marker) for interoperability with stock KEL 1.5 peers
      --kel-sprite-cache-status
          Headless: inspect the KEL sprite interpolation cache and print a JSON status line
      --build-kel-sprite-cache
          Headless: generate any missing or stale KEL sprite interpolation cache files, streaming JSON progress lines to stdout
      --rebuild-kel-sprite-cache
          Headless: delete existing KEL sprite interpolation cache files (preserving RIFE weights) and rebuild the full cache
      --clear-kel-sprite-cache
          Headless: delete existing KEL sprite interpolation cache files (preserving RIFE weights) and print the updated JSON status line
      --g3-data <DIR>
          Gald III's game folder, the one holding tags/small.tag (default: GALD3_DATA_DIR, else the settings file's [game] gald3_data, else Gald III in a Steam Proton prefix)
      --textures-archive <TEXTURES_ARCHIVE>
          Path to landscape textures archive (defaults to 'large install' in tags dir)
  -m, --mesh <MESH>
          Mesh ID or substring (a film's own mesh takes its place, see --replay). In a window, with no map named, the run opens on the main menu; --mesh 00tm is the old bare run
      --plugin <NAME>
          Load this installed plugin over the tags, as a film's plugin list does, to reach a map of its with --mesh (e.g. --plugin 'Patch 1.8.5 Maps' --mesh 84fd, or a Gald III .tag plugin by filename or stem). May be given more than once. A film names its own plugins, so with --replay only an enhancement pack is taken
      --g3-local
          With --game gald3: load loose tag overrides from the Gald III local/ folder on top of base archives, ffPatch.tag, and --plugin archives. Ignored when replaying a film
      --unit-draw-log <FILE>
          Test hook (headless): write every unit each frame draws, per render tick, one line per unit
      --frame-fraction <RATIO>
          Test hook (headless): draw the frame this part of a tick (0..=1) after the last tick. 0 is the first frame after a tick, the original engine's one frame per tick [default: 0]
      --screenshot <SCREENSHOT>
          Render offscreen and save frame to PNG image
      --capture-range <START:END>
          Headless video capture: inclusive simulation tick range START:END to record
      --capture-fps <FPS>
          Headless video capture frame rate (positive multiple of 30, e.g. 30, 60, 120) [default: 60]
      --capture-video <OUT.mp4>
          Headless video capture: encode raw RGBA8 frames via ffmpeg to OUT.mp4
      --capture-audio <OUT.wav>
          Headless video capture: render deterministic 48 kHz stereo PCM WAV audio to OUT.wav
      --export-menu-music <OUT.wav>
          Headless: decode the selected game's menu music track to a 48 kHz stereo PCM WAV and exit
      --music-index <N>
          With --export-menu-music: zero-based index into the game's menu music track list [default: 0]
      --film-report <FILE>
          Write the sim's draws (`tick site seed`) to FILE and the end of the game to FILE with the extension .end, to compare two runs. A window then holds at the map's end, with no fade, report or exit
      --game-speed <SPEED>
          Starting game speed as a multiple of normal: 0 (stopped), 1/16, 1/8, 1/4, 1/2, 1, 2, 4, 8, 16, 32 or 64, as F1 and F2 reach in a film. It isn't limited as the keys are. A window runs that many ticks per 30 Hz poll; a headless run still draws one frame a tick, and only its camera interpolation's clock follows [default: 1]
      --headless
          Run in headless mode without opening a desktop window
      --play <MESH>
          Play a solo mission on this mesh, as the shell's New Game starts it, e.g. cr01 for the map of that mesh. --seed is the game seed, by default the clock's. With --game kel always as --session does: New Game's route to the level (its mesh, e.g. 03di, or a piece of its name), then Briefing, Loading, Playing, Postgame
      --net-join <HOST:PORT>
          Join the TCP/IP game hosted at this address, ready, and play it when the host starts. The player's name, team and colours are the settings file's [net] table, or --net-name. With --headless it plays with no window
      --net-host <PORT>
          Host a TCP/IP game on this port (3453 is the engine's): the game of --net-description and --net-map, --net-game-type, --net-time-limit, --net-coop; start once --net-players are in and every joiner is ready, then play it in a window, or with --headless with none
      --net-coop
          --net-host's game is co-operative: game option 0x80 over --net-description's. Only a coop host's pause and speed keys pause and change the game's speed
      --net-description <FILE>
          --net-host's game: a type-6 game description message as it travels, by default a new host's
      --net-map <MESH>
          --net-host's map, the mesh tag's four characters, over --net-description's
      --net-game-type <N>
          --net-host's game type (the description's), over --net-description's
      --net-time-limit <TICKS>
          --net-host's time limit in ticks (30 a second), over --net-description's
      --net-players <N>
          --net-host starts once this many players (itself included) have joined and every joiner is ready [default: 2]
      --net-start-after <SECONDS>
          --net-host starts this long after every player is in and ready [default: 3]
      --net-password <TEXT>
          The game's password for --net-host, the one sent for --net-join
      --net-name <NAME>
          The player's name in a network game, over the settings file's
      --net-film <PATH>
          Where a network game's film goes as well as the last recording (headless runs)
      --net-orders <FILM>
          A test aid, not a game feature: play FILM's orders in the --net-join or --net-host game, re-timed and moved onto this game's units; its busiest player's are the joiner's, the next one's the host's, and the other side's go to --net-orders-host for a peer running the original engine
      --net-orders-host <PATH>
          A test aid: where --net-orders writes the other side's orders as they fall due (`tick kind payload-hex` lines)
      --net-load-save <FILE>
          --net-host's game is this saved game, restored for everyone as the engine's co-operative host restores a network save (`!ngp`'s saved game)
      --net-save-at <TICK>
          A test aid: a headless co-operative host saves the game at TICK into --net-save
      --net-save <FILE>
          Where --net-save-at's saved game goes
      --net-detach-at <TICK>
          A test aid: a headless network game's player gives every unit it owns to its teammate at TICK, as the Detach Units key does (DETACH)
      --net-script-every <TICKS>
          A test aid: a headless KEL network game's player (--game kel) orders its own units every TICKS ticks: at the nearest monsters of the other teams (the target command), or, with none left, a move to the middle of the map
      --net-leave-at <TICK>
          A test aid: a headless KEL network game's player (--game kel) leaves the game at TICK, as quitting it does: the host drops it (DROP_PLAYER) for the others
      --net-timeout <SECONDS>
          A --net-join or --net-host run gives up after this long in the pregame, and a headless one after this long in all [default: 600]
      --session
          With --play: run that level inside a session, as New Game with all levels open reaches it: Briefing, Loading, Playing, Postgame, then the menu. With --replay: play that film of the recordings folder from Saved Films, then its report and the menu (--film-report then holds at its end, as with --replay alone). The short way to reach a screen
      --force-end <win|loss@TICK>
          Test hook: call the sim's end_game at this tick of each game, as a scripted ending does: win@401 or loss@401
      --session-script <STEP,...>
          Test hook, in a session: answers given in order on the first screen that takes them. The menu: tutorial, quit, intro (Replay Intro). The post-game screen and a film's report: menu; the post-game screen also restart, next, skip. In play from a tick: pause@T, pause-restart@T, pause-quit@T, pause-resume@T. Anywhere: fail-next-load
      --rebuild-first <MESH,...>
          Test hook: before the run's own start, play these meshes in turn for 300 ticks each and drop them, --rebuild-count times in all, logging each cycle's memory, GPU and sound counts to stderr
      --rebuild-count <N>
          With --rebuild-first: how many maps to play and drop [default: 1]
      --difficulty <DIFFICULTY>
          With --play: 0 Timid, 1 Simple, 2 Normal, 3 Heroic, 4 Legendary (KEL's New Game lists the same five) [default: 0]
      --input-film <FILM>
          Test hook: with --play, give this film's commands as the player's input, at their ticks
      --seed <SEED>
          Game seed (game parameters +0x18) of the -mesh game: the RNG starts at set_random_seed(seed), 0 -> 0xfded. Default 0, the original engine's -mesh game; the 00tm visual-gate reference is seed 183968. Ignored with --replay (the film's seed)
      --ticks <TICKS>
          Number of 30 Hz simulation ticks to run before capturing headless screenshot [default: 0]
      --resolution-scale <SCALE>
          3D scene resolution scale: 25..=200 (optional '%'), 0.25..=2.0, or 'native' (default: 100). Scales only the 3D world and resamples bilinearly before rendering crisp native-resolution 2D HUD and menus [default: 100]
      --ui-scale <SCALE>
          Interface scale. `native` (default, parity): the engine's interface at the window's resolution. A zoom level (developer option, not parity, as 1.8.5's Pixel Zoom): 1, 1.25, 1.5, 1.75, 2, 2.5, 3 or 4, or in percent (150), lowered while the window can't hold a 640x480 interface. `768p` (developer option, not parity): the interface is laid out on a round(w/s)x768 screen, s = height/768. Scaled, the world view keeps the full resolution. Ctrl + and Ctrl - change the level in a window and save it to the settings file's [display] ui_zoom, used when this flag is absent; headless runs ignore the saved level
      --ui-filter <UI_FILTER>
          Upscale filter of a scaled interface: sharp (the default of 768p; sharp bilinear: even texel blocks, antialiased seams), nearest, linear or lanczos2 (the default of a zoom level; separable Lanczos-2, 4x4 texels: smooth edges with a slight sharpening ring). At the menus it wins over menu_filter for this run [possible values: sharp, nearest, linear, lanczos2]
      --menu-art <VALUE>
          Gald II interface plugin: 800x600, stock, or the file name of any installed type-5 interface plugin (e.g. 'My Interface'). Wins over [interface] menu_art for this run
      --cutscene-filter <CUTSCENE_FILTER>
          Upscale filter of the cutscenes, apart from the menus': fsr1 (AMD FidelityFX Super Resolution 1, EASU then RCAS), sharp, lanczos2, linear or nearest. Wins over the interface file's cutscene_filter (default fsr1) for this run [possible values: sharp, nearest, linear, lanczos2, fsr1]
      --cutscene-hd <CUTSCENE_HD>
          Whether a cutscene plays the HD film scripts/upscale-cutscenes.sh made of it ($XDG_DATA_HOME/tamarack/cutscenes-hd/<name>.ivf, with the .smk's sound) when there is one with the .smk's frame count: on or off. Wins over the interface file's cutscene_hd (default true) for this run [possible values: on, off]
      --selection <SELECTION>
          How The Ashen Thrones selects units and orders them: gald2 (Gald II 1.8.5's rules) or kel (KEL 1.5's). Wins over the interface file's selection (default gald2) for this run [possible values: gald2, kel]
      --sampling <SAMPLING>
          How the world's textures are sampled: software (the default, the engine's software renderer: no mip levels, unfiltered sprites and models, the landscape's two-pixel filtered spans), linear (the engine's OpenGL renderer: GL_LINEAR and mip chains, the original engine's OpenGL look), bicubic (not parity: Catmull-Rom on landscape and models, Lanczos-2 on sprites) or sharp (not parity: even texel blocks, antialiased seams). bicubic and sharp act while a texture is magnified; minified they are linear [default: software] [possible values: software, linear, bicubic, sharp]
      --fog <FOG>
          Draw the 3D fog of a map with a fog density, in either game: on (height fog with drifting patches), off, or engine (the engine's fog: Gald II's veil by depth, as the original engine draws it; none in The Ashen Thrones, as KEL 1.5). Without this option it follows --sampling: engine with linear, which stays the engine's picture, on otherwise [possible values: on, off, engine]
      --fog-opacity <FOG_OPACITY>
          With --fog on, in place of the [fog] table: the fog's opacity looking straight down at its base height, 0 to below 1
      --fog-falloff <FOG_FALLOFF>
          With --fog on, in place of the [fog] table: the height over which the fog thins to about a third, as a share of the map's lowest to high ground
      --fog-base <FOG_BASE>
          With --fog on, in place of the [fog] table: the fog's base, in cells above the map's lowest ground
      --fog-color <R,G,B>
          With --fog on, in place of the [fog] table: fog colour, each 0 to 1
      --fog-patchiness <FOG_PATCHINESS>
          With --fog on, in place of the [fog] table: how patchy the fog is, 0 for even, up to 1 for clear gaps
      --fog-patch-size <FOG_PATCH_SIZE>
          With --fog on, in place of the [fog] table: patch size, in cells
      --fog-speed <FOG_SPEED>
          With --fog on, in place of the [fog] table: how fast the patches drift, in cells per second
      --fog-coverage <FOG_COVERAGE>
          With --fog on, in place of the [fog] table: the share of the ground under the patches, 0 to 1; lower for separate patches with clear ground between
      --fog-softness <FOG_SOFTNESS>
          With --fog on, in place of the [fog] table: how soft a patch's edge is, above 0 up to 1: small for defined banks, 0.5 for wisps
      --fog-time <SECONDS>
          With --fog on: where the patches' clock stands. A window starts here and runs on with the wall clock; a headless frame stands here, by default the tick's time, so the same frame gives the same picture. A screenshot's reproducing line sets it
      --lighting <LIGHTING>
          Real-time lighting, in either game: on (the default; maps without a [lighting] table stay unlit) or off [possible values: on, off]
      --lighting-darkness <FACTOR>
          With --lighting on: darkness factor for ambient light (lower means darker ambient)
      --lighting-ambient-color <R,G,B>
          With --lighting on: ambient light tint, each 0 to 1 as R,G,B (e.g. 0.25,0.32,0.45)
      --lighting-light-intensity <INTENSITY>
          With --lighting on: point light intensity for projectiles and fire effects
      --reflection-soft-edge <REFLECTION_SOFT_EDGE>
          Fade a reflection over a few pixels where the dry shore is drawn over it (not parity): on or off. Without this option it follows --sampling: off with linear, as the original engine draws it, on otherwise [possible values: on, off]
      --water <WATER>
          Not parity: how the water is drawn. enhanced: the terrain under the water seen through it, a surface with wind waves, reflections through the waves and the sun's glint; off (the default): the engine's look [possible values: enhanced, off]
      --fire <FIRE>
          Not parity: fire & explosion shader enhancement (Gald II and Gald III). enhanced: HDR core glow, bloom, heat ripple, embers, and world firelight; off (the default): the engine's look [possible values: enhanced, off]
      --water-maps <MESH,...>
          With --water enhanced: only the maps of these mesh ids (e.g. 85tl) draw it, the others the engine's water. Without it every map with water does. The web page's presets use it for the Raza water demo
      --detail-textures <DETAIL_TEXTURES>
          Draw a plugin's detail textures on the landscape (dmap and dtex tags; stock maps have none): on or off. Independent of --sampling: detail draws with every sampling, the software look too (the engine's software renderer has none). Without this option: detail_textures in the settings file, else off [possible values: on, off]
      --hd-sprites <HD_SPRITES>
          Substitute a plugin's high-resolution sprite collections (d256 tags): on or off. Without this option: hd_sprites in the settings file, else off [possible values: on, off]
      --enhancement-packs <PACK,...>
          Type-6 enhancement packs to load in precedence order (e.g. 'My Pack'), overriding automatic pack discovery and ranking
      --enhancement-pack <NAME>
          Type-6 enhancement pack to load in precedence order (repeatable; does not split on commas; pass 'none' to disable automatic enhancement pack discovery)
      --formation-addon <AUTO|STOCK|NAME>
          Type-6 formation add-on selector: auto (default, highest-version add-on), stock (disable type-6 formation add-ons), or a specific add-on plugin name [default: auto]
      --camera-addon <AUTO|STOCK|NAME>
          Type-6 camera (obpc) add-on selector: auto (default, highest-version add-on), stock (disable type-6 camera add-ons), or a specific add-on plugin name [default: auto]
      --metaserver-plugin <NAME>
          Type-7 metaserver component plugin override (defaults to preferences/metaserver plugin or orlesk metaserver)
      --metaserver-host <HOST[:PORT]>
          Override the metaserver login server address (HOST or HOST:PORT, default port 6321)
      --disabled-plugins <NAME>
          Hide this Gald II type-1 plugin from New Game, Host, and campaign plugin lists without modifying plugins/ (repeatable; films and saved games still load plugins they reference)
      --detail-shadows <DETAIL_SHADOWS>
          The Ashen Thrones: draw Gald II 1.8.5's detail shadows under its objects (on, the default) or KEL 1.5's shadow bitmaps (off). Gald II always draws its detail shadows, as 1.8.5 does [possible values: on, off]
      --g3-ragdolls [<G3_RAGDOLLS>]
          Opt-in client-side ragdoll death physics for Gald III: on (or true, or bare --g3-ragdolls) or off (or false, the default). Wins over [display.g3] ragdolls in the settings file [possible values: on, off]
      --sprite-filter <SPRITE_FILTER>
          How in-game sprites are sampled while magnified, instead of what --sampling says (developer option, not parity): linear (the engine's GL_LINEAR), sharp (even texel blocks, antialiased seams), nearest or lanczos2 (4x4 texels, smooth edges with a slight ring). Minified sprites keep the engine's mip blend in every mode [possible values: sharp, nearest, linear, lanczos2]
      --replay <REPLAY>
          Path to .g2rec recording file to play back; a relative path that does not exist is looked up in the game's recordings folder (next to the archive's tags folder)
      --frame-budget <SECONDS>
          Developer: turn vsync off, measure a whole frame by stage (sim, CPU build, GPU by pass from timestamp queries, present) for this long after a 2 s warm-up, print average, 99th percentile and maximum against the 4 ms budget, and quit. Windowed only. With --session the level or film is measured inside the session, from BeginPlay
      --vsync <VSYNC>
          Wait for the display's refresh: on (AutoVsync) or off (Immediate, else Mailbox, else Fifo when the surface has neither). Without this option: vsync in the client settings file, else off, which suits a variable refresh rate display. --frame-budget is always off [possible values: on, off]
      --ten-bit <TEN_BIT>
          Draw the window on a 10-bit surface (Rgb10a2Unorm) where the GPU and the display server offer one: on, or off for the 8-bit sRGB surface with the water's dither. Without this option: ten_bit in the client settings file, else on. The browser is always 8-bit [possible values: on, off]
      --hdr <HDR>
          Output an scRGB HDR surface (Rgba16Float, pure Gamma 2.2) when Windows HDR is active: auto (follow the monitor's Windows HDR state), on (force HDR where offered), or off (always SDR). Without this option: hdr in the client settings file, else auto. Ignored on headless runs and in the browser [possible values: auto, on, off]
      --fps-cap <auto|N|off>
          Cap the window's frame rate: auto (the monitor's refresh rate less 1 (239 at 240 Hz), which keeps a variable refresh rate display in its range; 240 when the rate is unknown), N frames a second, or off (or 0). With vsync on, only a cap below the refresh rate counts. Without this option: fps_cap in the client settings file, else auto. --frame-budget is uncapped
      --frame-budget-tick <TICK>
          With --frame-budget: play the film at --game-speed to this tick, then measure at normal speed
      --frame-budget-scan <TICKS>
          With --frame-budget: instead of one table, print a line per this many game ticks (what is drawn, where the living units are, GPU, build and sim times), to find the heavy part of a film. Runs until stopped
      --frame-budget-wait
          With --frame-budget: wait for the GPU after each submit and report the wait, a wall clock check of the timestamps. It serializes the frame, so its whole-frame figure isn't the real one
      --frame-budget-overlay <DIALOG>
          With --frame-budget: open this dialog over the game where the measuring starts, pressing a button in it every 15 frames, and report its still and redrawn frames. Set the tick with --frame-budget-tick, and compare a run without this flag [possible values: paused, hints]
      --frame-budget-follow [<UNIT>]
          With --frame-budget (a test hook): hold the view centre on this unit each tick, and where it fell after it dies, with the mouse and keys ignored, so that two runs compare. Without a value it follows the dwarf 10084. TAMARACK_LOG=frame_budget_follow=info logs the camera each tick
      --width <WIDTH>
          Window/frame width [default: 1280]
      --height <HEIGHT>
          Window/frame height [default: 720]
      --zoom <ZOOM>
          Camera distance (zoom) override; any camera override switches from the authentic map-start observer camera to the legacy orbit camera
      --yaw <YAW>
          Camera yaw override in radians
      --pitch <PITCH>
          Camera pitch override in radians
      --target-x <TARGET_X>
          Camera target X override
      --target-z <TARGET_Z>
          Camera target Z override
      --select-team <SELECT_TEAM>
          Pre-select every unit of this team (e.g. 0) before headless rendering
      --select-unit <SELECT_UNIT>
          Pre-select every unit with this unit tag ID (e.g. wari) before headless rendering
      --band-drag <X0,Y0,X1,Y1>
          Headless: drive a left-button drag from (X0,Y0) to (X1,Y1) pixels through the selection state machine (one 30 Hz poll per step, see --band-drag-ticks) and render the last poll: the band rectangle if the drag reached the band state, and the selection it made
      --band-drag-ticks <N>
          Headless: polls the --band-drag cursor takes from the press to the end point [default: 10]
      --hover <X,Y>
          Headless: the pointer rests at pixel (X,Y); the monster under it is hovered (update_selection's 250 ms hover refresh) and draws its frame at 0xaaaa
      --caps-lock
          Headless: the engine's Caps Lock key is down (SDL 1.2 lock state), showing the Caps Lock option's overlays (Selection Boxes: every monster's frame and bar)
      --scores
          Headless: the score table is toggled on (Shift+F7), drawn with --hud
      --key-bindings
          Headless: the Show Key Bindings key (F8) is held, so every key binding of the controls (--conf's) shows over the frame, KEL 1.5's F8 list; drawn with --hud in Gald II
      --command-targets <ID,...>
          Headless: these units are the targets of a command just given (object flag 0x40000000, highlighted for 7 ticks)
      --kel-selection-boxes
          Preference 'KEL Style Selection Boxes' (bit 0x10000): 2 px selection frames
      --observer <X,Y,FACING,ZOOM>
          Engine observer: location X,Y in cells, facing in radians and zoom, at the map-start height and pitch
      --view-camera <TX,TY,TZ,DISTANCE,YAW,PITCH>
          Headless: draw the frame from this camera, shake included, as a screenshot's text file records it
      --trigger-obmo <INDEX>
          Test hook (headless): trigger the mesh's obmo map action INDEX at the load through tamarack-sim's own proc in a mesh-start world (mode 2), for maps whose load stops before its update_map_actions (10la and 11an), to check the camera move
      --projfx-log <FILE>
          Test hook (headless): draw the objects and landscape stains of this trace of the original engine instead of what the simulation reports, to check the renderer against states the simulation does not reach
      --particle-state <PARTICLE_STATE>
          Headless: the map's particles as the reference engine held them in the captured frame, instead of the client's own, whose positions come from a local random state of their own. A check of the drawing.
      --place-unit <UNIT,X,Y>
          Headless: move the first unit with this unit tag (e.g. wam1) to world X,Y (512 units per cell) on the ground before rendering
      --no-units
          Do not spawn the map's unit markers (as the unit-free reference screenshots)
      --mute
          Disable all audio output (no audio device is opened)
      --master-volume <MASTER_VOLUME>
          Master volume multiplier (0.0 = silent, 1.0 = the games' own level). Without it, the settings file's [sound] volume, else 1.0
      --3d-sound <SOUND_3D>
          3D spatial panning and Doppler across Gald II, KEL, and Gald III: on (or true, the default) or off (or false, 2D software panning and disables reverb). Wins over [sound] sound_3d in the settings file [possible values: on, off]
      --reverb <REVERB>
          EAX reverb when 3D sound is on: auto (default: indoor/enclosed presets 1..=14, 21 only, keeping open/outdoor maps dry), on (full engine EAX reverb: Gald II falls back to PLAIN for unconfigured 0 maps, Gald III uses explicit 1..=21 including outdoor presets 15..=20), or off (dry with 3D panning). Wins over [sound] reverb in the settings file [possible values: auto, on, off]
      --debug-sound <DEBUG_SOUND>
          Debug: play this decoded `soun` tag id (e.g. 03vd) once at startup
      --conf <FILE>
          The settings file: every table of tamarack.default.toml, merged over the shipped values, and the [display] table's keys for the flags not given here. A bare name (tamarack.modernretro.toml) is looked up in the config folder ($XDG_CONFIG_HOME/tamarack, else ~/.config/tamarack), a path with a folder used as it is; it must exist. Default: tamarack.toml in the config folder, read in a window only (a headless run reads no file unless given this). What the client saves (control bar, Ctrl +/- zoom, multiplayer name) goes to it
      --write-default-conf <FILE>
          Write the shipped settings, every table with its comments, to this path and exit
      --hud
          Headless: draw the HUD bars (status and control bar). The window always draws them; headless renders leave them out unless asked, like the bar-free visual-gate reference
      --hud-click <X,Y>
          Headless with --hud: a left click (press and release) at pixel X,Y on the bars before rendering, or with TICK:X,Y in that tick's input poll (a control bar command runs in tick body T + 5, the engine's lead; on the overhead map the camera jumps, set_observer_location); repeatable, in order
      --hud-press <X,Y>
          Headless with --hud: the left button is held down at pixel X,Y (a held bar button draws pressed)
      --minimap-toggle <MINIMAP_TOGGLE>
          Headless with --hud: show or hide the overhead map (Tab) in the input poll of these ticks
      --translucent-bars
          Preference 'translucent bars' (bit 9): the bars blend at transparency 0xb333
      --select-ids <ID,...>
          Headless, or a window's --frame-budget: select these units, in this selection order (the order the move markers read)
      --move-click <TICK:X,Y[:shift]>
          Headless: a ground click of the selection after TICK ticks (the engine's order tick), at pixel X,Y (picked with the headless camera) or at `world=X,Y` (engine world units, the engine's picked point); `:shift` holds the waypoint modifier. Sends the move command and makes the move markers; repeatable
      --mouse <SCHEDULE>
          Headless: mouse input through the selection state machine, as a scripted input: `TICK:click=BUTTON@X/Y` or `TICK:drag=BUTTON@X0/Y0-X1/Y1/N`, BUTTON `left` or `right`, `;`-separated, pixels in the window. As the original engine polls them, the press is in the poll of tick TICK + 2, the N steps follow one per poll, and the release comes one poll later; the release's orders are carried out
  -h, --help
          Print help
  -V, --version
          Print version
)help";

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(OptionHelp, TheHelpOutputAsItIsRead) {
  const CommandDef command = args_command();
  std::string expected(kHelp);
  expected.replace(expected.find("@ARCHIVE@"), 9, *command.options.front().default_text);
  const std::string help = command_help(command);
  const auto want = lines_of(expected);
  const auto got = lines_of(help);
  for (std::size_t i = 0; i < std::min(want.size(), got.size()); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
  EXPECT_EQ(got.size(), want.size());
  EXPECT_EQ(help, expected);
}

}  // namespace
}  // namespace tamarack::conf
