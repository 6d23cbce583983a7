#!/usr/bin/env bash
# Drives the game under a private virtual X server in a scratch home with xdotool, the way a
# player would: every menu page by keys, New Race -> Start by keys (then riding with the
# throttle held), the same start by mouse clicks, console lines and chat over the race, and the
# quit page. Saves a picture of each step at 640x480 and 1280x720 with a capture of the X screen.
# Then the track editor at 1280x720: the map, a brush stroke by mouse, each tool's overlays and
# the quit page's warning.
# "ride": a ride over edited ground instead. With "--debug" the game logs the viewed bike's frame
# height once a second. A first ride from the gate with the throttle held, on the ground as it
# ships, gives the gate and the heading; then in the editor a mound is raised with the mouse
# 50 ft ahead of the gate, a gradient laid across the straight beyond it, the track saved with
# 's', and the same ride from the rider view climbs the mound. Both rides' frame heights are
# printed by distance from the gate.
# "jump": a track made in the editor and raced by robots. In a scratch home the default track is
# opened in the editor, a jump (a face, a short top and a landing) is laid with a gradient on the
# back straight just out of its berm and painted into the ground, and the track saved with 's'
# into the home, where it shadows the track as shipped. skorvan-teach then rides that home's
# track (printing the rough stretches it found and how it rides each) and writes its racing lines
# into the home; 10 robots race one lap on it with skorvan-sim, learning off, and the recorded
# race is played back in the game for pictures of the rider and chase views over the new jump.
#   tools/menu_tour.sh [BUILD_DIR] [OUT_DIR] [editor|ride|jump]   ("editor": only the editor's part)
# The X server takes a free display number, or the one in XVFB_DISPLAY (XVFB_DISPLAY=75 for :75).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-$build/menu-tour}
only=${3:-}
game="$build/bin/skorvan"
[ -x "$game" ] || { echo "no game at $game (build it first)" >&2; exit 1; }
. tools/x_server.sh
x_need Xvfb xdotool import
mkdir -p "$out"
x_scratch

# Keys go one at a time, several frames apart: a page switch drops the rest of its frame's keys.
key() {
  for k in "$@"; do
    xdotool key --clearmodifiers "$k"
    sleep 0.25
  done
}
repeat() { local n=$1 k=$2; for _ in $(seq "$n"); do key "$k"; done; }
shot() { sleep 0.4; import -window root "$out/$1-$size.png"; echo "saved $out/$1-$size.png"; }
# A click at the window's middle, a number of menu lines (32 to the window height) below the top.
click_row() {
  local y=$(awk -v r="$1" -v h="$height" 'BEGIN { printf "%d", r * h / 32 }')
  xdotool mousemove $((width / 2)) "$y"
  sleep 0.2
  xdotool click 1
  sleep 0.4
}
wait_for_log() { x_wait_log "$log" "$1"; }

# The game logs "Menu page N shown" when it has drawn a page it switched to. The frame that
# switches the page drops the rest of its keys: at a few frames a second (the editor drawn by a
# software renderer) the next key came in that frame and was lost, so a key that opens a page (or
# closes the menu) waits for that line before the next key goes.
pages_shown() {
  local n
  n=$(grep -cs "Menu page" "$log" || true)
  echo "${n:-0}"
}
page_key() {
  local before tries=0
  before=$(pages_shown)
  xdotool key --clearmodifiers "$1"
  until [ "$(pages_shown)" -gt "$before" ]; do
    [ $tries -ge 1200 ] && { echo "the key $1 showed no page in 120 s" >&2; exit 1; }
    sleep 0.1
    tries=$((tries + 1))
  done
}

start_game() {
  x_start "${width}x${height}"
  home="$scratch/home-$size"
  log="$scratch/log-$size.txt"
  mkdir -p "$home"
  rm -f "$log"  # the waits read only this game's lines
  XDG_DATA_HOME="$home" SDL_AUDIODRIVER=dummy VANT_LOGFILE="$log" \
    "$game" --width "$width" --height "$height" "$@" >"$scratch/out-$size.txt" 2>&1 &
  game_pid=$!
  wait_for_log "Max loading delay"
  sleep 1
}

stop_game() {
  wait "$game_pid" 2>/dev/null || true
  game_pid=""
  x_stop
}

# The main page's item n (0 New Race ... 8 Quit), from an open menu (Esc closes it, Esc opens
# the main page) or, with "closed", from the race. Esc opens and closes the menu without a page
# switch; Return on the item is one.
main_item() {
  [ "${2:-}" = closed ] || key Escape
  key Escape
  repeat 8 Up
  repeat "$1" Down
  page_key Return
}

# The quit page from the race or the editor, its picture, and any key ends the game: the game
# logs its window's end.
quit_game() {
  main_item 8 closed
  shot "$1"
  key q
  wait_for_log "Window shutdown complete"
  stop_game
}

# The editor's panel at the left edge: widget i's row is 22 pixels high, 8 from the top.
panel_click() {
  xdotool mousemove 128 $((19 + 22 * $1))
  sleep 0.2
  xdotool click 1
  sleep 0.4
}

# The frame lines of a log as "height x z".
frames() { sed -n 's/.*Frame height \([-0-9.]*\) at x \([-0-9.]*\) z \([-0-9.]*\).*/\1 \2 \3/p' "$1"; }
# The rider's frame positions as "distance-from-the-gate height", the gate being the first
# position logged.
ride_track() {
  frames "$1" | awk '{ if (!n++) { gx = $2; gz = $3 } printf "%.1f %.2f\n", sqrt(($2 - gx)^2 + ($3 - gz)^2), $1 }'
}

# The editor's view of the 1536 ft field: zoom 1 at start, '=' adds 0.5; the arrows move the
# centre by a quarter of the view's height.
EXTENT=1536
editor_pixel() {  # world x z -> pixel x y for the centre (cx, cz) and zoom in the globals
  awk -v x="$1" -v z="$2" -v cx="$cx" -v cz="$cz" -v zoom="$zoom" -v w="$width" -v h="$height" -v e="$EXTENT" \
    'BEGIN { s = h * 2^zoom / e; printf "%d %d\n", int(w / 2) + (x - cx) * s + 0.5, int(h / 2) + (z - cz) * s + 0.5 }'
}
# From pixel x y to pixel x y with the left button. The editor reads the pointer once a frame,
# so each step waits for a few frames (the editor draws slowly under llvmpipe).
drag() {
  xdotool mousemove "$1" "$2"
  sleep 1
  xdotool mousedown 1
  sleep 1
  xdotool mousemove "$3" "$4"
  sleep 1
  xdotool mouseup 1
  sleep 1
}
ride() {  # the throttle held for $1 seconds
  xdotool keydown x
  sleep "$1"
  xdotool keyup x
  sleep 1
}

editor_ride() {
  size=1280x720
  width=1280
  height=720
  # The ground as it ships: the gate and the heading. The gate drops 13-15 s into the session
  # (of simulated time), and not while a bike pushes against it.
  start_game --editor --debug
  key Escape
  wait_for_log "(t 16)"
  shot ride-gate
  ride 10
  shot ride-plain
  cp "$log" "$scratch/plain.txt"
  kill "$game_pid"
  stop_game
  read -r gx gz hx hz < <(frames "$scratch/plain.txt" | awk '{ if (!n++) { gx = $2; gz = $3 }
      d = sqrt(($2 - gx)^2 + ($3 - gz)^2); if (d > 30 && !hx) { hx = ($2 - gx) / d; hz = ($3 - gz) / d } }
      END { print gx, gz, hx, hz }')
  [ -n "$hx" ] || { echo "the first ride did not leave the gate" >&2; exit 1; }
  mound_x=$(awk -v g="$gx" -v h="$hx" 'BEGIN { print g + 50 * h }')
  mound_z=$(awk -v g="$gz" -v h="$hz" 'BEGIN { print g + 50 * h }')
  echo "gate at ($gx, $gz), heading ($hx, $hz): the mound goes at ($mound_x, $mound_z)"

  # The editor, zoomed in to 2.5 (a brush of radius 64 pixels is 24 ft) with the strength at 2
  # (a mound 4 ft high), the view's centre moved next to the mound by whole arrow steps.
  rm -f "$log"
  start_game --editor --debug
  key Escape Tab
  key equal equal equal bracketleft bracketleft bracketleft bracketleft
  zoom=2.5
  step=$(awk -v z="$zoom" -v e="$EXTENT" 'BEGIN { print e / 2^z / 4 }')
  nx=$(awk -v m="$mound_x" -v e="$EXTENT" -v s="$step" 'BEGIN { n = (m - e / 2) / s; printf "%d", n < 0 ? n - 0.5 : n + 0.5 }')
  nz=$(awk -v m="$mound_z" -v e="$EXTENT" -v s="$step" 'BEGIN { n = (m - e / 2) / s; printf "%d", n < 0 ? n - 0.5 : n + 0.5 }')
  [ "$nx" -lt 0 ] && repeat $((-nx)) Left || repeat "$nx" Right
  [ "$nz" -lt 0 ] && repeat $((-nz)) Up || repeat "$nz" Down
  cx=$(awk -v n="$nx" -v e="$EXTENT" -v s="$step" 'BEGIN { print e / 2 + n * s }')
  cz=$(awk -v n="$nz" -v e="$EXTENT" -v s="$step" 'BEGIN { print e / 2 + n * s }')
  read -r mx my < <(editor_pixel "$mound_x" "$mound_z")
  xdotool mousemove "$mx" "$my"
  shot ride-editor
  # Raise (the first tool): the button held still over the spot.
  xdotool mousedown 1
  sleep 2
  xdotool mouseup 1
  sleep 2
  shot ride-mound
  # A new gradient starts at the view's centre and runs 50 ft east; its ends are dragged across
  # the straight 110 ft ahead of the gate, from 15 ft left of the bike's line to 105 ft right of
  # it (the bike starts from the gate's left end).
  key 7
  panel_click 24
  across() {  # world x z of the point 110 ft ahead of the gate and $1 ft to the right
    awk -v gx="$gx" -v gz="$gz" -v hx="$hx" -v hz="$hz" -v d="$1" \
      'BEGIN { print gx + 110 * hx - d * hz, gz + 110 * hz + d * hx }'
  }
  read -r sx sy < <(editor_pixel "$cx" "$cz")
  read -r ex ey < <(editor_pixel "$(awk -v c="$cx" 'BEGIN { print c + 50 }')" "$cz")
  read -r lx lz < <(across -15)
  read -r rx rz < <(across 105)
  read -r ax ay < <(editor_pixel "$lx" "$lz")
  read -r bx by < <(editor_pixel "$rx" "$rz")
  drag "$sx" "$sy" "$ax" "$ay"
  drag "$ex" "$ey" "$bx" "$by"
  xdotool mousemove "$mx" "$my"
  shot ride-gradient
  # Committed, then saved: the status line says so.
  key u s
  shot ride-saved
  # Out of the editor: the chase view, then the rider view (the TV view gives way to it while
  # the race runs); then the same ride.
  key Tab Tab
  wait_for_log "(t 16)"
  sleep 1
  shot ride-rider
  ride 4
  shot ride-climb
  ride 8
  cp "$log" "$scratch/mound.txt"
  kill "$game_pid"
  stop_game
  echo "saved in the home: $(ls "$home/Skorvan/rabbithill" | tr '\n' ' ')"
  grep -h "add_gradient" "$home/Skorvan/rabbithill/edinfo" || { echo "no gradient was saved" >&2; exit 1; }
  echo "once a second from the gate: distance (ft) and frame height (ft), as shipped | with the mound"
  paste <(ride_track "$scratch/plain.txt" | awk '$1 > 0.5') <(ride_track "$scratch/mound.txt" | awk '$1 > 0.5')
  # Near the mound (35-65 ft from the gate) the frame stands higher than anywhere the first
  # ride reached there.
  awk -v a="$(ride_track "$scratch/plain.txt" | awk '$1 > 35 && $1 < 65 { if ($2 > m || !n++) m = $2 } END { print m }')" \
      -v b="$(ride_track "$scratch/mound.txt" | awk '$1 > 35 && $1 < 65 { if ($2 > m || !n++) m = $2 } END { print m }')" \
    'BEGIN { printf "highest frame 35-65 ft from the gate: %s ft as shipped, %s ft with the mound\n", a, b
             exit !(a != "" && b != "" && b > a + 1.5) }'
}

# The new jump on Rabbit Hill's back straight, which runs west (-x) along z = 1350 from its
# berm's end at x = 1245: the face starts at x = 1230 and the profile runs 35 ft along the way
# of travel: up 4 ft over 11 ft, 3 ft of top, then the landing down to the ground.
JUMP_X=1230
JUMP_Z=1350
JUMP_LENGTH=35
JUMP_PROFILE=(11:4 14:4)  # inner profile points, position:height (ft)
# The viewed bike's frame positions from a game log as "x z", once a second.
positions() { frames "$1" | awk '{ print $2, $3 }'; }
# A picture taken by the game itself (its screenshot key), of the frame it shows.
game_shot() {
  x_game_shot "$home" "$out/$1-$size.png"
  echo "saved $out/$1-$size.png"
}

editor_jump() {
  size=1280x720
  width=1280
  height=720
  local teach="$out/jump-teach.txt" race="$out/jump-race.txt"
  start_game --editor
  key Escape Tab
  # Zoom 3 (0.27 ft a pixel), the view's centre moved next to the jump by whole arrow steps.
  key equal equal equal equal
  zoom=3
  step=$(awk -v z="$zoom" -v e="$EXTENT" 'BEGIN { print e / 2^z / 4 }')
  nx=$(awk -v m="$JUMP_X" -v e="$EXTENT" -v s="$step" 'BEGIN { printf "%d", (m - e / 2) / s + 0.5 }')
  nz=$(awk -v m="$JUMP_Z" -v e="$EXTENT" -v s="$step" 'BEGIN { printf "%d", (m - e / 2) / s + 0.5 }')
  repeat "$nx" Right
  repeat "$nz" Down
  cx=$(awk -v n="$nx" -v e="$EXTENT" -v s="$step" 'BEGIN { print e / 2 + n * s }')
  cz=$(awk -v n="$nz" -v e="$EXTENT" -v s="$step" 'BEGIN { print e / 2 + n * s }')
  xdotool mousemove 900 200
  shot jump-straight
  # A new gradient (from the view's centre, 50 ft east), its start dragged to the foot of the
  # face and its end to the far end of the landing, the way of travel.
  key 7
  panel_click 24
  sleep 2  # a slow frame may hold the new gradient back from the first drag
  read -r sx sy < <(editor_pixel "$cx" "$cz")
  read -r ex ey < <(editor_pixel "$(awk -v c="$cx" 'BEGIN { print c + 50 }')" "$cz")
  read -r ax ay < <(editor_pixel "$JUMP_X" "$JUMP_Z")
  read -r bx by < <(editor_pixel "$((JUMP_X - JUMP_LENGTH))" "$JUMP_Z")
  drag "$sx" "$sy" "$ax" "$ay"
  drag "$ex" "$ey" "$bx" "$by"
  # Its profile: the graph hangs from the start point, position to the right and height up
  # the screen; a press between two points adds one there.
  key 8
  local point p h gx gy
  for point in "${JUMP_PROFILE[@]}"; do
    p=${point%:*}
    h=${point#*:}
    read -r gx gy < <(editor_pixel "$(awk -v a="$JUMP_X" -v p="$p" 'BEGIN { print a + p }')" \
                                   "$(awk -v a="$JUMP_Z" -v h="$h" 'BEGIN { print a - h }')")
    xdotool mousemove "$gx" "$gy"
    sleep 1
    xdotool click 1
    sleep 1
  done
  shot jump-profile
  # Painted with "Gradient Linear Add" in one straight stroke from the start to the end ('l'
  # anchors it): a radius of 96 pixels (a click three quarters along its slider) is 25.6 ft, and
  # with the focus at 0.5 the full height reaches 12.8 ft either side of the line, nearly across
  # the 26 ft of track, and its sides slope down over as much again beyond.
  key 4
  xdotool mousemove $((8 + 240 * 3 / 4)) $((19 + 22 * 21))
  sleep 0.5
  xdotool click 1
  sleep 0.5
  xdotool mousemove "$ax" "$ay"
  sleep 1
  key l
  xdotool mousemove "$bx" "$by"
  sleep 1
  xdotool mousedown 1
  sleep 1
  xdotool mouseup 1
  sleep 1
  key u s
  xdotool mousemove 1100 560
  sleep 3  # the ground painted again over the edit
  shot jump-saved
  kill "$game_pid"
  stop_game
  local track="$home/Skorvan/rabbithill"
  echo "saved in the home: $(ls "$track" | tr '\n' ' ')"
  grep -h "add_" "$track/edinfo"
  # The saved gradient starts at the foot of the face and holds the profile's four points.
  awk -v a="$JUMP_X" -v n="$((${#JUMP_PROFILE[@]} + 2))" '
    $1 == "add_gradient" { x = $2 } $1 == "add_point" { points++ }
    END { if (x < a - 1 || x > a + 1 || points != n) { print "the jump was not laid as planned" > "/dev/stderr"; exit 1 } }' \
    "$track/edinfo"

  # Racing lines for the home's track, written into the home.
  echo "skorvan-teach on the home's track (rough stretches: outcome per trial speed; the speeds" \
       "each skill rides them at, novice amateur expert)"
  XDG_DATA_HOME="$home" nice -n 10 "$build/bin/skorvan-teach" --verbose --out "$track" >"$teach" 2>&1 ||
    { tail -5 "$teach"; echo "skorvan-teach failed" >&2; exit 1; }
  grep "^rough" "$teach" | sort -u
  grep -E "lines in|^wrote" "$teach"
  # The stretch that holds the new jump (the back straight runs west, so a stretch starting at
  # x covers x down to x minus its length).
  grep "^rough" "$teach" | sort -u |
    awk -v a="$JUMP_X" -v b="$((JUMP_X - JUMP_LENGTH))" -v z="$JUMP_Z" '
      { for (i = 1; i < NF; i++) { if ($i == "x") x = $(i + 1) + 0; if ($i == "z") w = $(i + 1) + 0 }
        if (w > z - 10 && w < z + 10 && x >= a && x - $2 <= b) { print "the new jump is taught in: " $0; found = 1 } }
      END { if (!found) { print "the teacher found no rough ground over the new jump" > "/dev/stderr"; exit 1 } }'
  # One lap of 10 robots from the home, learning off, recorded; how the course's own jumps were
  # ridden too.
  XDG_DATA_HOME="$home" nice -n 10 "$build/bin/skorvan-sim" --robots 10 --laps 1 --seconds 600 --nolearn --jumps \
    --record "$scratch/jump.skdemo" >"$race" 2>&1 || { tail -5 "$race"; echo "skorvan-sim failed" >&2; exit 1; }
  cat "$race"
  grep -q "^classified 10 of 10" "$race" || { echo "not every robot was classified" >&2; exit 1; }

  # The race played back in the game from the home, skipped to the viewed bike's arrival at the
  # back straight's berm and paused there; then stepped on a quarter second (32 steps, the Step
  # key) at a time, and once the bike has left the berm the rider and the chase view of each
  # moment are taken with the game's screenshot key.
  rm -f "$log"
  start_game --debug "$scratch/jump.skdemo"
  key Escape
  local at=""
  for _ in $(seq 200); do
    # Near the berm before the back straight (x beyond 1250, z 1250-1340).
    at=$(positions "$log" | tail -1 | awk '$1 > 1250 && $2 > 1250 && $2 < 1340 { print "yes" }')
    [ -n "$at" ] && break
    key slash
    sleep 0.5
  done
  [ -n "$at" ] || { echo "the viewed bike never reached the back straight" >&2; exit 1; }
  key Pause
  quarter() { xdotool key --repeat 32 --delay 15 period; sleep 1; }
  for _ in $(seq 40); do
    positions "$log" | tail -1 | awk '{ exit !($1 < 1250 && $2 > 1340) }' && break
    quarter
  done
  local moment
  for moment in 1 2 3 4 5 6 7 8; do
    game_shot "jump-rider-$moment"
    key Tab
    sleep 1
    game_shot "jump-chase-$moment"
    key Tab Tab
    echo "moment $moment: the bike at x z $(positions "$log" | tail -1) (logged once a second)"
    quarter
  done
  kill "$game_pid"
  stop_game
}

editor_tour() {
  size=1280x720
  width=1280
  height=720
  start_game --editor
  key Escape Tab  # the start-up menu closed, the rider view to the editor
  xdotool mousemove 300 300
  shot editor-map
  # A mound raised by holding the left button still (Raise is the first tool).
  xdotool mousemove 820 380
  shot editor-brush
  xdotool mousedown 1
  sleep 1.5
  xdotool mouseup 1
  sleep 1.5
  shot editor-raised
  key 2
  xdotool mousemove 900 300
  shot editor-snap
  # A new gradient at the view's centre ("New Gradient" follows the radius' two text lines),
  # then its profile.
  key 7
  panel_click 24
  xdotool mousemove 900 300
  shot editor-gradient
  key 8
  shot editor-profile
  key 9
  shot editor-gates
  for tool in 12:billboards 13:statues 14:tiles 15:decals; do
    panel_click "${tool%%:*}"
    xdotool mousemove 900 300
    shot "editor-${tool#*:}"
  done
  quit_game editor-quit
}

if [ "$only" = jump ]; then
  editor_jump
  echo "pictures in $out"
  exit 0
fi
if [ "$only" = ride ]; then
  editor_ride
  echo "pictures in $out"
  exit 0
fi
for size in 640x480 1280x720; do
  [ "$only" = editor ] && break
  width=${size%x*}
  height=${size#*x}
  start_game
  shot main
  names=(new-race playback series time-trial multiplayer bike-setup graphics controls)
  for i in "${!names[@]}"; do
    main_item "$i"
    shot "${names[$i]}"
  done
  # The pages below the main ones.
  main_item 5
  key Down
  page_key Return
  shot suspension
  key Return Down Down Return
  shot stability
  main_item 6
  key Down
  page_key Return
  shot advanced-graphics
  main_item 2
  key Down Down
  page_key Return
  shot series-event
  # The track chooser from New Race.
  main_item 0
  key Down Down
  page_key Return
  shot choose-track
  page_key Return  # Cancel: back on New Race
  # New Race -> Start by keys with "Record Demo" on; at the first size the throttle is held,
  # at the second not, and the two demos say whether the throttle moved the player's bike.
  main_item 0
  key Down Down Down Right Up Up Return
  sleep 1
  [ "$size" = 640x480 ] && xdotool keydown x
  sleep 5
  shot race
  [ "$size" = 640x480 ] && xdotool keyup x
  # The same by mouse: Esc opens the main page; click New Race, then Start.
  key Escape
  click_row 14
  shot new-race-by-mouse
  # This race records no demo: the first one's stays for the check below.
  key Down Down Down Left
  click_row 5.7
  sleep 1
  shot race-by-mouse
  # Console lines typed in the chat field (the Chat key "t"): their answers show over the race;
  # then an unknown command stays in the field and Up brings back the line typed before it.
  for line in "/togglefps" "/mapscale 99" "hello riders"; do
    key t
    xdotool type --delay 60 "$line"
    key Return
  done
  shot messages
  key t
  xdotool type --delay 60 "/nosuch"
  key Return Up
  shot chat
  key Escape
  quit_game quit
  # The player's bike in the recorded race, by its number in the settings.
  number=$(sed -n 's/^number=//p' "$home/Skorvan/config")
  XDG_DATA_HOME="$home" "$build/bin/skorvan-sim" --play "$home/Skorvan/demos/default.skdemo" >"$scratch/play-$size.txt"
  awk -v n="$number" '$4 == n { print $11, $12, $13 }' "$scratch/play-$size.txt" >"$scratch/player-$size.txt"
  echo "$size: $(grep -c replay "$scratch/play-$size.txt") riders in the race, the player's bike ended at $(cat "$scratch/player-$size.txt")"
done
editor_tour
[ "$only" = editor ] && { echo "pictures in $out"; exit 0; }
# The throttle held moved the bike from where it rests without it.
awk 'NR == FNR { x = $1; y = $2; z = $3; next }
     { d = sqrt(($1 - x)^2 + ($2 - y)^2 + ($3 - z)^2); printf "the throttle moved the bike %.2f ft\n", d; exit d < 0.5 }' \
  "$scratch/player-640x480.txt" "$scratch/player-1280x720.txt"
echo "pictures in $out"
