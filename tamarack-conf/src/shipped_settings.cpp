#include "tamarack/conf/shipped_settings.hpp"

#include <string>

namespace tamarack::conf {

namespace {

// The texts are kept here with LF line ends and given out with CR LF, as the settings file is
// written on every platform. Pieces stay small enough for every compiler's literal limits.

constexpr const char* kShippedPieces[] = {
    R"toml(# tamarack.toml: the settings of tamarack, the client that plays Gald II: Duskbinder, The Ashen
# Thrones (KEL) and Gald III: The Stag Era from the games' own installed data.
#
# This is the shipped reference text: every table in its fixed order, every key either set to
# its shipped value or shown commented out with its built-in behaviour, and what each one does.
# "tamarack --write-default-conf FILE" writes this text, byte for byte, to FILE.
#
# Where the client looks for its settings file:
#   - beside the executable (on macOS, beside the application bundle) when a tamarack.toml lies
#     there or that folder is writable;
#   - otherwise in the system's configuration folder, in its "tamarack" folder
#     (~/.config/tamarack on Linux, %APPDATA%\tamarack on Windows);
#   - or in the file that --conf FILE names. A bare file name is looked up beside the executable
#     and then in that configuration folder; a path with a folder is used as it is. So several
#     files can hold several setups: tamarack --conf tamarack.modernretro.toml
#
# Your file is merged over this one, so it should list only what you change: a table you leave
# out keeps the shipped values, and so does a key you leave out of a table you do write.
#
# Order of precedence, lowest first, each one winning over the ones before it:
#   1. the shipped values of this text;
#   2. your settings file;
#   3. the command line's flags (--fog, --ui-scale, --conf, ...).
#
# A small settings file, for example:
#
#   [display]
#   ui_scale = 200
#   fog = "engine"
#
#   [interface]
#   control_bar = false
#
#   [controls.bindings]
#   quicksave = "F5"
#
# The client writes a few keys itself, keeping your comments, key order and layout:
#   [interface] control_bar   the control bar shown or hidden (Shift+F6)
#   [display] ui_zoom         the interface zoom of Ctrl + and Ctrl -
#   [net]                     the multiplayer name, team and colours of the player dialogs
# It also writes a game's data folder to [game] when you pick one in its folder dialog, and
# [display.kel] sprite_interpolation when F9 toggles it in a first-game session.
#
# When each table is read: [fog] and [lighting] again whenever this file changes while a game
# runs; [water] at each map's load; every other table once, when the client starts.
#
# Write tables as standard tables with a header line ([display], [display.kel]). A table written
# inline (display = { fog = "on" }) or through dotted keys (display.fog = "on") is not read:
# the client says so on its standard error and uses the shipped values for that table.
#
# Text values of this file are UTF-8. Comments start with "#" and run to the end of the line.
# In a basic string ("...") a backslash starts an escape, so write a Windows folder with
# doubled backslashes ("C:\\Games\\Gald II") or as a literal string ('C:\Games\Gald II').
# The lines of this text end with CR LF; your own file may use either line end.

# ---------------------------------------------------------------------------------------------
# [game]: which game a run plays and where each game's data lies.
#
# Read when the client starts, before any data is opened. Nothing is set here: a run plays the
# game that --game names (the base game by default) and finds each game's data folder by itself,
# from its environment variable, beside the executable, in the game's default install folder
# beside the executable or, for the first and third games, in a Steam Proton prefix of your
# home folder. When no folder is found the client asks for one with a folder dialog and writes
# your choice here.
#
# A folder beginning with "~/" lies in your home folder; any other relative folder is relative
# to the folder of this file; an absolute folder is taken as it is.
#
# What wins over these keys: --game over game; GALD2_DATA_DIR and --archive over gald2_data;
# KEL_DATA_DIR and --kel-data over kel_data; GALD3_DATA_DIR and --g3-data over gald3_data.
# ---------------------------------------------------------------------------------------------
[game]
# The game a run plays: "duskbinder" (Gald II), "kel" (The Ashen Thrones) or "gald3".
# game = "duskbinder"

# The base game's data folder, the one that holds tags/ and plugins/.
# gald2_data = "~/Games/Gald II"

# The first game's data folder, the one that holds tags/*.gor.
# kel_data = "~/Games/Gald_KEL"

# ---------------------------------------------------------------------------------------------
# [display]: how the games look. Read when the client starts.
#
# Each key but ui_zoom, allow_downloads and plugin_download_max_mb stands for the command-line
# option of the same name, with hyphens for underscores (sprite_filter is --sprite-filter), and
# takes exactly what that option takes; an option given on the command line wins over its key.
# The client writes ui_zoom itself when Ctrl + or Ctrl - changes the interface zoom.
#
# Nothing is set here: every key is commented out and shows the built-in behaviour. To change
# one, copy its line into a [display] table of your file without the leading "# ".
# ---------------------------------------------------------------------------------------------
[display]
# Interface zoom in percent, as Ctrl + and Ctrl - step it: 100, 125, 150, 175, 200, 250, 300 or
# 400. ui_scale, here or as --ui-scale, wins over it.
# ui_zoom = 100

# Interface scale: "native", a zoom level (1.5 or 150) or "768p" (the height the interface is
# fitted to).
# A zoom level scales the interface by that factor; "768p" scales it to fit a window 768 pixels
# high; "native" draws it at its own size.
# ui_scale = "native"

# Resolution of the 3D scene only: 25 to 200 percent, 0.25 to 2.0, or "native".
# Below 100 the scene is drawn smaller and scaled up, above 100 larger and scaled down; the
# interface keeps its own resolution.
# resolution_scale = 100

# How the interface is scaled: "sharp", "nearest", "linear" or "lanczos2".
# ui_filter = "lanczos2"

# How sprites are scaled: "linear", "sharp", "nearest" or "lanczos2".
# "sharp" keeps their pixels crisp when enlarged and smooth when shrunk.
# sprite_filter = "sharp"

# How the landscape is sampled: "software" (as the game's own renderer drew it), "linear",
# "bicubic" or "sharp".
# sampling = "software"

# Water: "enhanced" (reflections, refraction and ripples, tuned in [water]) or "off".
# water = "off"

# The maps that get enhanced water, by mesh tag; when the key is left out, every map does.
# water_maps = ["85tl", "85tn"]

# Fire: "enhanced" or "off".
# fire = "off"

# Fog: "on" (height fog, tuned in [fog]), "off", or "engine" (the game's own fog by depth).
# For the base game with sampling = "linear" the built-in value is "engine".
# fog = "on"

# Real-time lighting: "on" or "off". Maps without a [lighting] table stay unlit either way.
# lighting = "on"

# Soft shadows under the sprites (first game only).
# detail_shadows = true

# Detail textures on the landscape.
# detail_textures = false

# High-resolution sprites, where an enhancement pack holds them.
# hd_sprites = false

# Enhancement packs in precedence order; when the list is empty, packs are found by themselves.
# A pack listed earlier wins over the packs after it.
# enhancement_packs = []

# Wait for the display's refresh before showing a picture.
# With vsync off, fps_cap limits the frame rate.
# vsync = false

# Ten bits per colour channel, where the display has them.
# ten_bit = true

# High dynamic range output: "auto", "on", "off", true or false.
# "auto" turns it on when the display offers it.
# hdr = "auto"

# Frame rate cap: "auto" (the display's refresh rate less one), a number, or "off".
# A cap keeps the graphics card from drawing pictures that the display cannot show.
# fps_cap = "auto"

# Whether missing plugins of a network game may be downloaded: true, false, "on" or "off".
# allow_downloads = true

# The largest plugin download in megabytes, 1 to 1048576.
# plugin_download_max_mb = 512

# [display.kel]: the first game's own behaviour, read when a run starts. Each switch takes true,
# false, "on" or "off".
# These switches change how the first game is shown and heard, never what happens in it.
[display.kel]
# Camera and objects move smoothly between ticks; with false, everything is drawn tick by tick,
# 30 pictures a second.
# smoothing = true

# Draw the in-between sprite frames of the interpolation cache where they exist; with false,
# units step from drawn frame to drawn frame. F9 toggles it in a game and writes it here, and
# the environment switch G2_SPRITE_INTERP (0 or 1) overrides it for a run.
# sprite_interpolation = true

# Frame the monster under the pointer too; with false, only the selection and a command's
# targets are framed.
# hover_frames = true

# Sound rules: "gald2" (5 channels, the base game's pan and channel choice, the level's ambient
# as the stereo background, the listener at the camera) or "kel" (4 channels for one-shot
# sounds, the first game's pan and channel choice, the level's ambient among the positional
# sounds, the listener 10 cells ahead of the camera).
# sound_rules = "gald2"

# [display.g3]: the third game's own behaviour, read when the client starts.
[display.g3]
# Client-side ragdoll deaths (--g3-ragdolls). They touch neither the simulation, its random
# numbers, films nor network play.
# ragdolls = false

)toml",
    R"toml(# ---------------------------------------------------------------------------------------------
# [net]: the base game's multiplayer player. The client writes this table when you change the
# player in its dialogs and reads it when it sets up a network game.
#
# [net.kel] and [net.g3] hold the same six keys for the first and the third game; a key left
# out of them takes the value of [net]. [net.metaserver] holds the metaserver login.
#
# Texts here stand for the games' own byte strings, one character per byte (U+0000 to U+00FF);
# a character above U+00FF is read as "?". Nothing is set here: the built-in values are shown.
# The games' player dialogs show these values; changing them there writes them here.
# ---------------------------------------------------------------------------------------------
[net]
# The player's name.
# name = ""

# The team's name. Its first character is the byte that the game shows as a right single
# quotation mark.
# team = "Õs Team"

# The player's icon, 0 to 65535.
# icon = 0

# The player's colours, 16 bits each: primary red, green, blue and 0, then secondary red,
# green, blue and 0.
# colors = [22936, 2291, 12107, 0, 50212, 36018, 6695, 0]

# The port of a game you host, 0 to 65535.
# port = 3453

# The address of the last game you joined.
# address = ""

# The first and the third game's players, each key falling back on [net]:
# [net.kel]
# name = ""
# [net.g3]
# name = ""

# The metaserver login:
# [net.metaserver]
# plugin = "orlesk metaserver"
# login = ""
# The saved password is kept in your desktop's credential store while save_password is true;
# this key is always written empty.
# password = ""
# save_password = false
# update_appearance = false
# The room you joined last, -1 for none.
# last_room = -1
# Another metaserver host to use, empty for none.
# host_override = ""

# ---------------------------------------------------------------------------------------------
# [sound]: read when the client starts.
#
# What wins over these keys: --master-volume over volume, --3d-sound over sound_3d and --reverb
# over reverb. Nothing is set here: the built-in values are shown.
# Each key stands for its command-line option and takes what that option takes.
# ---------------------------------------------------------------------------------------------
[sound]
# Master volume, 0 to 16: 1.0 is the games' own level and 0 is silent; above 1 is louder, and
# the loudest moments may clip.
# volume = 1.0

# 3D panning and Doppler in all three games; with false, 2D panning and no reverb.
# sound_3d = true

# Reverb: "auto" (environmental reverb only for the indoor presets 1 to 14 and 21, while the
# open presets 0 and 15 to 20 stay dry), "on" (the engine's reverb for every preset) or "off"
# (none, with 3D panning kept).
# reverb = "auto"

# ---------------------------------------------------------------------------------------------
# [interface]: menus, the control bar and cutscenes. Read when the client starts; your table is
# merged over this one key by key, so list only what you change.
#
# What wins over these keys: --ui-filter over menu_filter, --cutscene-filter over
# cutscene_filter, --cutscene-hd over cutscene_hd, --menu-art over menu_art and --selection over
# selection. The client writes control_bar itself at the end of a windowed run.
# ---------------------------------------------------------------------------------------------
[interface]
# Borderless fullscreen on the window's monitor, without a change of display mode; with false,
# a window of --width by --height. Alt+F11 switches during a run without changing this file.
# Headless runs, --screenshot and --frame-budget always keep a window.
fullscreen = true

# The control bar at the bottom of the screen. Shift+F6 shows or hides it during a run, and the
# state at the end of a windowed run is written back here.
control_bar = true

# How menus and pregame screens are scaled to the window, keeping their shape: "sharp" or
# "lanczos2".
menu_filter = "sharp"

# Sharpening of the "lanczos2" interface filter, 0 to 1.
lanczos_sharpen = 0.4

# How cutscenes are scaled: "fsr1", "sharp", "lanczos2", "linear" or "nearest".
cutscene_filter = "fsr1"

# Play the upscaled film "cutscenes-hd/<name>.ivf" of the user data folder when it exists with
# the same frame count, keeping the sound of the cutscene's own film.
cutscene_hd = true

# "fsr1" sharpening in stops, from 0 (sharpest) to 2, each stop halving it.
fsr_sharpness = 0.5

# Menu art: "800x600", "stock" (the 640 by 480 art) or the file name of an installed type-5
# interface plugin in plugins/.
menu_art = "800x600"

# The first game's top bar: "original" (640 pixels, centred) or "fit_width" (its ends at the
# screen's edges, its middle repeated between them, every other copy mirrored).
status_bar = "original"

# The first game's selection and order rules: "gald2" or "kel". At most 30 monsters are
# selected either way.
selection = "gald2"

)toml",
    R"toml(# ---------------------------------------------------------------------------------------------
# [controls]: the base game's key bindings and mouse options. Read when the client starts, so a
# change takes effect at the next start. A first-game run reads [kel.controls] instead, at the
# end of this file.
#
# A binding is  action = "Key"  or  action = ["Key", "Key"];  an empty list  action = []
# unbinds the action. Key names follow the game's controls dialog: "A", "F12", "Up Arrow",
# "Keypad 8", "Forward Delete", "Backquote", "Plus" and so on. A binding can require modifiers:
# "Ctrl+Q", "Shift+X", "Alt+X". The modifier keys themselves are "Control", "Shift", "Option"
# and "Alt/Command", and they can be bound like any other key.
#
# Your table is merged over this one, so list only the entries you change. A line
# preset = "left_handed" at the top of your [controls] table takes the left-handed set (the
# camera keys on the keypad) as the base instead; "right_handed" is the set below.
#
# Key names: Escape, F1 to F15, Backquote, 1 to 9 and 0, Minus, Plus, Delete, Tab, Q W E R T Y
# U I O P, Left Brace, Right Brace, Backslash, Caps Lock, A S D F G H J K L, Semicolon, Quote,
# Return, Shift, Z X C V B N M, Less Than, Greater Than, Question Mark, Control, Option,
# Alt/Command, Space, Up Arrow, Down Arrow, Left Arrow, Right Arrow, Help, Home, Page Up,
# Forward Delete, End, Page Down, Keypad Clear, Keypad Equal, Keypad Slash, Keypad Asterisk,
# Keypad 0 to Keypad 9, Keypad Minus, Keypad Plus, Keypad Enter and Keypad Period. Case, blanks
# and underscores do not matter ("up_arrow" is "Up Arrow"), and a few other names are read too:
# Esc, Grave, Tilde, Equal, Backspace, Enter, Ctrl, Alt, Command, Cmd, Up, Down, Left, Right,
# Insert, PageUp, PageDown, Comma, Period, Slash and Apostrophe.
#
# The left-handed set moves the ten camera keys to the keypad: move_forward "Keypad 8",
# move_backward "Keypad 5", move_left "Keypad 1", move_right "Keypad 3", turn_left "Keypad 4",
# turn_right "Keypad 6", orbit_left "Keypad 7", orbit_right "Keypad 9", zoom_in "Keypad Plus"
# and zoom_out "Keypad Minus"; every other binding stays as below.
#
# For example, a [controls] table that starts from the left-handed set, saves with F5 alone
# and frees Tab:
#
#   [controls]
#   preset = "left_handed"
#
#   [controls.bindings]
#   quicksave = "F5"
#   overhead_map = []
#
# When a key is pressed, the bindings that need the most modifiers win: with the set below, F7
# shows the scores, Shift+F7 toggles them, F12 saves and Alt+F12 takes a screenshot. A key bound
# to two actions triggers both, and the client warns about it when it starts.
# ---------------------------------------------------------------------------------------------
[controls]
# preset = "right_handed"

[controls.bindings]
# Camera: move, turn, orbit and zoom.
move_forward = "W"
move_backward = "S"
move_left = "Z"
move_right = "X"
turn_left = "A"
turn_right = "D"
orbit_left = "Q"
orbit_right = "E"
zoom_in = "C"
zoom_out = "V"

# Selection and orders.
clear_selection = "Backquote"
rotate_preset = "F"
stop_units = "Space"
select_all = "Return"
clear_preset = "Delete"
recall_set_preset = "Alt/Command"
center_selection = "H"
scatter_units = "B"
retreat_units = "R"
attack_ground = "Control"
special_ability = "T"
rename_units = "N"
chat_message = "Y"
detach_units = "Backslash"
guard_units = "G"

# The game's screens, chat and the inventory.
overhead_map = "Tab"
pause_game = "Escape"
display_chat = "Up Arrow"
taunt = "U"
rotate_units_right = "Right Arrow"
rotate_units_left = "Left Arrow"
inventory = "I"

# Preset selections: the number keys recall a preset; with the recall key held they set one.
preset_selection_1 = "1"
preset_selection_2 = "2"
preset_selection_3 = "3"
preset_selection_4 = "4"
preset_selection_5 = "5"
preset_selection_6 = "6"
preset_selection_7 = "7"
preset_selection_8 = "8"
preset_selection_9 = "9"
preset_selection_0 = "0"
form_break_alliance = "Plus"
orbit_zoom_modifier = "Keypad 0"

# The client's own keys.
quit = "Ctrl+Q"
game_speed_down = "F1"
game_speed_up = "F2"
screenshot = ["F13", "Alt+F12"]
toggle_fps_display = ["Forward Delete", "Shift+Delete"]
toggle_fullscreen = "Alt+F11"
quicksave = ["F5", "F12"]
toggle_control_bar = "Shift+F6"
show_scores = "F7"
toggle_scores = "Shift+F7"
show_key_bindings = "F8"
toggle_replay_hud = "F10"

[controls.options]
# Mouse and keyboard options: true or false, or one of the values listed for the last four.
# Scroll the view by moving the pointer to the screen's edges.
enable_mouse_movement = true
# The top corners of the screen turn the camera.
top_corners_rotate_camera = false
# The bottom corners of the screen orbit the camera.
bottom_corners_orbit_camera = false
# Reverse the vertical mouse axis.
reverse_axis = false
# A left-button drag selects and never draws a gesture.
left_click_doesnt_gesture = false
# The first game's mouse actions.
kel_mouse_actions = false
# Pick inventory items from the control bar.
use_control_bar_inventory = false
# Another way of recalling presets.
alternate_preset_recall = false
# Right clicks pass through the interface to the world.
right_click_through_ui = false
# The Backquote key leaves the inventory alone.
tilde_ignores_inventory = false
# Keys follow the system's keyboard layout.
system_keyboard_layout = true
# Another way of selecting units.
alternate_unit_selection = false
# Right click: "ignored", "gesture_move", "attack_ground" or "deselect_units".
right_click = "gesture_move"
# Horizontal mouse movement: "ignored", "move", "rotate" or "orbit".
horiz_mouse_movement = "move"
# Mouse wheel: "ignored", "move", "zoom", "cycle_presets" or "cycle_inventory".
mouse_wheel = "zoom"
# Caps Lock: "ignored", "selection_boxes", "health_bars", "player_stats" or "chat_backlog".
caps_lock = "selection_boxes"

)toml",
    R"toml(# ---------------------------------------------------------------------------------------------
# [fog]: height fog per map, with --fog on. Read again whenever this file changes while a game
# runs, so you can tune it while you look at it.
#
# [fog.default] serves every map of both games. [fog.map.<mesh tag>] sets one base-game map and
# [fog.kel.map.<mesh tag>] one first-game map; they are kept apart because the two games' mesh
# tags overlap (both have "00tm"). A per-map table holds any key of [fog.default], and color:
# [red, green, blue], each from 0 to 1.
#
# Layers, lowest first, each later one winning key by key: the shipped [fog.default], the
# shipped per-map table, your [fog.default], your per-map table, then the command line's fog
# flags (--fog-opacity and the others).
#
# A base-game map whose mesh tag carries a fog density has height fog; a per-map table or any
# fog flag gives height fog to any map. A map's fog colour is its tag's unless its table sets
# color, and a map with no density and a black colour gets a natural mist colour. A first-game
# map is fogged only when a [fog.kel.map.<mesh tag>] table names it or a fog flag is given.
#
# For example, to thin the fog of one map while keeping the rest of its shipped values:
#
#   [fog.map.cr01]
#   opacity = 0.2
# ---------------------------------------------------------------------------------------------
[fog]

[fog.default]
# How much the fog hides when looking straight down at its base height, 0 to below 1.
opacity = 0.5
# The height over which the fog thins to about a third, as a share of the map's lowest to
# highest ground.
falloff = 0.25
# The fog's base, in cells above the map's lowest ground.
base = 0.0
# 0 for even fog, up to 1 for clear gaps between the patches.
patchiness = 0.7
# The size of a patch, in cells.
patch_size = 6.0
# How fast the patches drift, in cells per second.
speed = 0.35
# The share of the ground under the patches (where they are over half their density), 0 to 1.
# It moves the patches; it does not thicken them.
coverage = 0.5
# The softness of a patch's edge, above 0 up to 1: 0.5 gives wisps, 0.1 sharp banks.
softness = 0.5

[fog.map.cr01]
opacity = 0.3
falloff = 0.3
color = [0.08, 0.12, 0.18]
patchiness = 0.75
speed = 0.35

[fog.map.84fd]
opacity = 0.2
falloff = 0.3

[fog.map.12mp]
opacity = 0.5
falloff = 0.5
base = 0.0
color = [0.84, 0.88, 0.94]
patchiness = 0.5
patch_size = 12.0
speed = 1.0

[fog.map.13td]
# The same fog as 12mp.
opacity = 0.5
falloff = 0.5
base = 0.0
color = [0.84, 0.88, 0.94]
patchiness = 0.5
patch_size = 12.0
speed = 1.0

[fog.map.89sn]
opacity = 0.3
falloff = 0.3
base = 0.0
color = [0.86, 0.89, 0.94]
patchiness = 0.7
patch_size = 10.0
speed = 0.8

[fog.kel.map.balo]
opacity = 0.16
falloff = 0.3
base = 0.0
color = [0.80, 0.85, 0.92]
patchiness = 1.0
patch_size = 10.0
speed = 0.3
coverage = 0.35
softness = 0.5

# ---------------------------------------------------------------------------------------------
# [lighting]: real-time lighting per map, with --lighting on. Read again whenever this file
# changes while a game runs.
#
# A map without its own table stays unlit. [lighting.map.<mesh tag>] lights one base-game map
# and [lighting.kel.map.<mesh tag>] one first-game map. A lit first-game map also gets the base
# game's point lights, so that its flaming projectiles light the ground around them.
#
# Keys: darkness, how dark the map becomes; ambient_color, the colour of the light that remains,
# [red, green, blue] each from 0 to 1; and light_intensity, the strength of the point lights.
#
# Layers, lowest first, each later one winning key by key: the shipped per-map table, your
# per-map table, then --lighting-darkness, --lighting-ambient-color and
# --lighting-light-intensity. The first two flags light any map.
#
# For example, to light a map that has no table here (xxxx standing for its mesh tag):
#
#   [lighting.map.xxxx]
#   darkness = 0.7
#   ambient_color = [0.45, 0.5, 0.6]
# ---------------------------------------------------------------------------------------------
[lighting]

[lighting.map.cr01]
darkness = 0.65
ambient_color = [0.50, 0.58, 0.74]
light_intensity = 0.65

[lighting.map.19it]
darkness = 0.95
ambient_color = [0.28, 0.35, 0.5]
light_intensity = 0.7

[lighting.map.20sc]
darkness = 0.95
ambient_color = [0.36, 0.42, 0.55]
light_intensity = 0.65

[lighting.map.11an]
darkness = 0.95
ambient_color = [0.36, 0.42, 0.55]
light_intensity = 0.65

[lighting.map.85tl]
darkness = 0.85
ambient_color = [1.0, 0.78, 0.62]
light_intensity = 0.4

[lighting.map.85tn]
darkness = 0.85
ambient_color = [1.0, 0.78, 0.62]
light_intensity = 0.4

[lighting.map.sg10]
darkness = 0.95
ambient_color = [0.36, 0.42, 0.55]
light_intensity = 0.65

[lighting.kel.map.03di]
darkness = 0.85
ambient_color = [0.55, 0.65, 0.85]

[lighting.kel.map.2mll]
darkness = 0.8
ambient_color = [0.76, 0.75, 0.77]
light_intensity = 0.55

[lighting.kel.map.3mll]
darkness = 0.8
ambient_color = [0.76, 0.75, 0.77]
light_intensity = 0.55

)toml",
    R"toml(# ---------------------------------------------------------------------------------------------
# [water]: the enhanced water, with --water enhanced (limited to the maps of --water-maps). Read
# at each map's load.
#
# The keys directly in [water] serve every map; [water.map.<mesh tag>] sets one base-game map
# and holds any of them. Layers, lowest first, each later one winning key by key: the shipped
# [water] keys, the shipped per-map table, your [water] keys, your per-map table. An unknown key
# or a bad value is logged and skipped; the rest of the table still applies.
#
# Lengths are in cells of 512 world units unless a key says metres; shares run from 0 to 1.
# [display] water and water_maps turn the enhanced water on.
#
# For example, clearer water without wind ripples on one map:
#
#   [water.map.85tl]
#   turbidity = 0.1
#   wind_ripples = false
# ---------------------------------------------------------------------------------------------
[water]
# Colour source. "map": each cell takes the average of the colour map over the water cells
# within color_radius, weighted by depth squared, times color_scale; "color": water_color for
# every map.
color_mode = "map"
color_scale = 1.0
color_radius = 4.0
water_color = [0.06, 0.12, 0.14]

# Physical absorption and in-scattering; false uses the hand-tuned curve further down and the
# surface's own colour.
physical = true
# A human unit of 580 world units taken as 1.8 m: 512 x 1.8 / 580.
meters_per_cell = 1.589
# Absorption of pure water per metre: red, green, blue.
pure_absorption = [0.45, 0.07, 0.02]
# Particle scattering per metre: 0 pure water, 0.1 clear sea, 1 coastal, 5 murky.
turbidity = 1.0
# Absorption of dissolved matter per metre: red, green, blue.
dissolved_absorption = [0.0, 0.0, 0.0]
# Absorption of the particles per unit of turbidity.
turbidity_absorption = 0.05
# The share of scattered light sent back up.
backscatter_ratio = 0.019
# Tint the scattered light with the water's colour.
scatter_tint = true

# The bed and the shore. bed_blur: blur radius in cells per cell of path through the water;
# shore_swash: how much waves move the waterline (1 as at the shore, 0 still); min_depth: in
# metres, thinner water counts as none.
bed_blur = 0.25
shore_swash = 1.0
min_depth = 0.03

# Refraction: Snell's law with water's index of 1.33 at the wave normal, fading out at the
# waterline over surface_fade.
refraction = true
refraction_strength = 1.0

# Interactive ripples: a wave-equation height field over the map's water, up to 8 texels per
# cell, stepped 60 times a second at the shallow-water speed and driven by wakes and the
# simulation's splashes (client side only). ripple_damping is the share of height lost per
# second.
ripples = true
ripple_strength = 1.0
ripple_damping = 0.8

# Wind ripples: three periodic tiles of 31, 7.3 and 1.7 m of a random spectrum with a fixed
# seed, updated up to 60 times a second. ripple_calm is the wind in metres per second when the
# game has none; the wavelengths are in metres.
wind_ripples = true
ripple_wind_scale = 1.5
ripple_calm = 1.5
ripple_min_wavelength = 0.03
ripple_max_wavelength = 6.0

# Gusts sweeping over the water; gust_scale is in metres.
gusts = true
gust_scale = 12.0
gust_strength = 0.7
gust_speed = 0.5

# Fetch-limited waves: the open water upwind of each point sets the peak of the wind waves
# there.
shelter = true

# The painted water of the colour map is repainted once per map as a bed of the map's own dry
# ground, cached in the client's cache folder under "water-bed/".
river_bed = true

# Wet sand along the shore; wet_distance is at most 2.
wet_sand = true
wet_height = 0.1
wet_darken = 0.35
wet_specular = 0.5
wet_distance = 1.5

# The hand-tuned curve, used with physical = false: absorption per cell of eye path (red,
# green, blue), the tint of shallow water, the deepest colour's weight, the surface's opacity
# and the fade at the shore.
absorption = [1.2, 0.9, 0.7]
shallow_tint = 0.3
deep_max = 0.85
surface_opacity = 0.15
shore_fade = 0.15

# The surface: the fade at the waterline, the depth of the waves, the swell and the strength
# of the wave normals.
surface_fade = 0.3
wave_depth = 0.5
swell = 0.1
normal_strength = 1.0

# Reflections. reflection_min and fresnel_power apply with physical = false; with physics,
# Schlick's Fresnel term with water's F0 of 0.02 is used.
reflection_strength = 1.0
reflection_distortion = 1.0
reflection_blur = 0.05
reflection_min = 0.55
fresnel_power = 2.0

# Sun glint: glint_facet is in metres, glint_lifetime in seconds, glint_size in pixels.
specular = 0.25
glint_sparkle = 0.25
glint_facet = 0.03
glint_lifetime = 1.2
glint_size = 1.5
shininess = 64.0
sheen_tint = 0.0

# The light's direction. It is fitted to the map's baked shading by least squares; below
# light_fit_min_r2 (the fit's R squared) light_fallback decides: [elevation, map azimuth] in
# degrees, or "off". light_direction sets an explicit direction toward the light in render
# space, y up, instead.
light_fit_min_r2 = 0.5
light_fallback = [26.1, -134.3]
# light_direction = [0.3, 0.8, -0.5]

[water.map.85tl]
color_mode = "color"
water_color = [0.40, 0.30, 0.12]
dissolved_absorption = [0.05, 0.65, 2.2]
backscatter_ratio = 0.025

[water.map.85tn]
color_mode = "color"
water_color = [0.40, 0.30, 0.12]
dissolved_absorption = [0.05, 0.65, 2.2]
backscatter_ratio = 0.025

)toml",
    R"toml(# ---------------------------------------------------------------------------------------------
# [kel.controls]: the first game's key bindings and mouse options, in the same form as
# [controls]. A first-game run reads only this table, never [controls]. Read when a run starts.
#
# The values below are the first game's right-handed set: the base game's keys, with taunt,
# the unit rotations, the inventory and form_break_alliance unbound, toggle_fps_display on
# "Forward Delete" alone, and right_click = "attack_ground". A line preset = "left_handed" at
# the top of your [kel.controls] table takes the first game's left-handed set (the camera keys
# on the keypad) as the base instead.
# Key names, modifiers and the form of an entry are as described at [controls].
# ---------------------------------------------------------------------------------------------
[kel.controls]
# preset = "right_handed"

[kel.controls.bindings]
# Camera: move, turn, orbit and zoom.
move_forward = "W"
move_backward = "S"
move_left = "Z"
move_right = "X"
turn_left = "A"
turn_right = "D"
orbit_left = "Q"
orbit_right = "E"
zoom_in = "C"
zoom_out = "V"

# Selection and orders.
clear_selection = "Backquote"
rotate_preset = "F"
stop_units = "Space"
select_all = "Return"
clear_preset = "Delete"
recall_set_preset = "Alt/Command"
center_selection = "H"
scatter_units = "B"
retreat_units = "R"
attack_ground = "Control"
special_ability = "T"
rename_units = "N"
chat_message = "Y"
detach_units = "Backslash"
guard_units = "G"

# The game's screens and chat; the first game has no taunt, unit rotation or inventory keys.
overhead_map = "Tab"
pause_game = "Escape"
display_chat = "Up Arrow"
taunt = []
rotate_units_right = []
rotate_units_left = []
inventory = []

# Preset selections, the alliance key (unbound here) and the orbit-zoom modifier.
preset_selection_1 = "1"
preset_selection_2 = "2"
preset_selection_3 = "3"
preset_selection_4 = "4"
preset_selection_5 = "5"
preset_selection_6 = "6"
preset_selection_7 = "7"
preset_selection_8 = "8"
preset_selection_9 = "9"
preset_selection_0 = "0"
form_break_alliance = []
orbit_zoom_modifier = "Keypad 0"

# The client's own keys.
quit = "Ctrl+Q"
game_speed_down = "F1"
game_speed_up = "F2"
screenshot = ["F13", "Alt+F12"]
toggle_fps_display = "Forward Delete"
toggle_fullscreen = "Alt+F11"
quicksave = ["F5", "F12"]
toggle_control_bar = "Shift+F6"
show_scores = "F7"
toggle_scores = "Shift+F7"
show_key_bindings = "F8"
toggle_replay_hud = "F10"

[kel.controls.options]
# The same options as [controls.options]; the first game attacks the ground on a right click.
enable_mouse_movement = true
top_corners_rotate_camera = false
bottom_corners_orbit_camera = false
reverse_axis = false
left_click_doesnt_gesture = false
kel_mouse_actions = false
use_control_bar_inventory = false
alternate_preset_recall = false
right_click_through_ui = false
tilde_ignores_inventory = false
system_keyboard_layout = true
alternate_unit_selection = false
right_click = "attack_ground"
horiz_mouse_movement = "move"
mouse_wheel = "zoom"
caps_lock = "selection_boxes"
)toml",
};

constexpr const char* kStarterPieces[] = {
    R"toml(# tamarack settings: a modern take on the original look, for the base game and for KEL.
#
# The landscape is drawn as the game's own software renderer drew it; the interface is scaled
# through Lanczos-2 to 200 % and lowered on a window too small for it; sprites stay sharp up
# close; lighting and fog are on; the control bar is hidden, while its key (Shift+F6) still
# shows it.
#
# The same file plays the first game with --game kel, with the base game's extras.
# Per-map fog and lighting come from the shipped values.
# "tamarack --write-default-conf FILE" writes the full reference, with every setting.
#
# Every other setting keeps its shipped value; copy a line from the reference to change it.
#
# How to start with it:
#   tamarack --conf tamarack.modernretro.toml
#   tamarack --conf tamarack.modernretro.toml --game kel
#
# The client writes the control bar, the Ctrl +/- zoom and the multiplayer name into this file.

[game]
# Where the first game's data lies, when it is not found by itself:
# kel_data = "~/Games/Gald_KEL"

[display]
# The interface through Lanczos-2, sprites sharp, the landscape as the game drew it.
ui_filter = "lanczos2"
sprite_filter = "sharp"
sampling = "software"
# The interface at 200 %, lowered on a window too small for it.
ui_scale = 200
# Lighting and fog on; their per-map values come from the shipped [fog] and [lighting].
lighting = "on"
fog = "on"
# Soft shadows under the first game's sprites, and enhanced fire.
detail_shadows = true
fire = "enhanced"
# Enhanced water on the maps listed.
water = "enhanced"
water_maps = ["85tl", "85tk", "85tc"]
# The 3D scene's resolution, 25 to 200 percent:
# resolution_scale = 100

[display.kel]
# The first game moves smoothly between ticks and frames the monster under the pointer.
smoothing = true
hover_frames = true

[display.g3]
# Ragdoll deaths in the third game.
ragdolls = true

[interface]
# No control bar (Shift+F6 still shows it); the first game's top bar across the whole screen;
# the base game's selection rules.
control_bar = false
status_bar = "fit_width"
selection = "gald2"

[sound]
# 3D sound with reverb indoors.
# The volume stays at the games' own level.
sound_3d = true
reverb = "auto"
)toml",
};

template <std::size_t N>
std::string with_crlf(const char* const (&pieces)[N]) {
  std::string out;
  for (const char* piece : pieces) {
    for (const char* c = piece; *c != '\0'; ++c) {
      if (*c == '\n') out.push_back('\r');
      out.push_back(*c);
    }
  }
  return out;
}

}  // namespace

std::string_view shipped_settings_text() {
  static const std::string text = with_crlf(kShippedPieces);
  return text;
}

std::string_view starter_settings_text() {
  static const std::string text = with_crlf(kStarterPieces);
  return text;
}

}  // namespace tamarack::conf
