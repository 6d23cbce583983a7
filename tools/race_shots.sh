#!/usr/bin/env bash
# Pictures of a recorded robot race as a player sees it, taken under a private virtual X server
# at 1280 x 720: the rider view at the gate, on the start straight and mid-lap, the chase view out
# on the course and over the jumps, the TV view from the trackside camera, and the rider view
# again after the demo was rewound by 20 s; then from a 2-lap race of 10 robots the rider HUD
# mid-race, the suspension graph, the TV view with its ticker and lap box, and the results board,
# on the default track or the one named. Needs Xvfb and xdotool.
# usage: tools/race_shots.sh OUT_DIR [BUILD_DIR] [TRACK]   (BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: tools/race_shots.sh OUT_DIR [BUILD_DIR] [TRACK]}
build=${2:-build}
track=()
[ -n "${3:-}" ] && track=(--track "$3")
mkdir -p "$out"
scratch=$(mktemp -d)
xvfb=""
game=""
finish() {
  [ -n "$game" ] && kill "$game" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$scratch"
}
trap finish EXIT

# The races are recorded in the scratch home without learning, so the robots ride the shipped lines.
export XDG_DATA_HOME="$scratch/home"
# Eight robots, two laps, the ground eroding as they ride.
"$build/bin/skorvan-sim" "${track[@]}" --robots 8 --laps 2 --erode 10 --seconds 150 --nolearn --record "$scratch/race.demo" >/dev/null

# The server picks a free display and tells it through a pipe.
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x720x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb <&3
read -r display <&3
export DISPLAY=":$display" SDL_AUDIODRIVER=dummy

# Waits (up to 60 s) until the game has loaded its track: the log's last loading line.
wait_loaded() {
  local tries=0
  until grep -qs "Max loading delay" "$scratch/home/Skorvan/lastlog.txt" || [ $tries -ge 120 ]; do
    sleep 0.5
    tries=$((tries + 1))
  done
  sleep 2
}
# Takes a screenshot with the game's key and waits (up to 30 s on a busy machine) for its file.
shot() {
  xdotool key s
  local taken="" tries=0
  while [ -z "$taken" ] && [ $tries -lt 60 ]; do
    sleep 0.5
    taken=$(ls -t "$scratch/home/Skorvan"/screenshot*.png 2>/dev/null | head -1 || true)
    tries=$((tries + 1))
  done
  [ -n "$taken" ] || { echo "no screenshot for $1" >&2; exit 1; }
  mv "$taken" "$out/$1.png"
}
"$build/bin/skorvan" --width 1280 --height 720 --erode 10 "$scratch/race.demo" >"$scratch/game.log" 2>&1 &
game=$!
wait_loaded
xdotool key Escape  # the main menu opens first
sleep 5
shot gate
sleep 25
shot start-straight
sleep 15
shot rider-mid-lap
xdotool key Tab  # the chase view
sleep 1
shot chase-course
sleep 4
shot chase-jump
sleep 6
shot chase-turn
xdotool key Tab  # the TV view
sleep 2
shot tv
sleep 6
shot tv-later
# The demo rewound by 20 s with the Rewind key and played on from there, in the rider view.
xdotool key Tab
sleep 1
xdotool key --repeat 20 --delay 60 backslash
sleep 3
shot rewound

# The HUD: a 2-lap race of 10 robots, followed from slot 0 and skipped through with the Skip key.
kill "$game" 2>/dev/null || true
wait "$game" 2>/dev/null || true
rm -f "$scratch/home/Skorvan/lastlog.txt"  # so the wait sees the new game's log
"$build/bin/skorvan-sim" "${track[@]}" --robots 10 --laps 2 --seconds 600 --nolearn --record "$scratch/hud.demo" >/dev/null
"$build/bin/skorvan" --width 1280 --height 720 "$scratch/hud.demo" >"$scratch/game.log" 2>&1 &
game=$!
wait_loaded
xdotool key Escape
sleep 3
skip() { xdotool key --repeat "$1" --delay 30 slash; sleep 2; }
skip 150
shot hud-mid-race
# The suspension graph by the console; it fills in 8 s.
xdotool key t
sleep 0.5
xdotool type --delay 40 "/togglegraph"
xdotool key Return
sleep 9
shot hud-graph
xdotool key t
sleep 0.5
xdotool type --delay 40 "/togglegraph"
xdotool key Return
# The TV view opens on the first trackside camera with the automatic camera following the rider.
xdotool key Tab
sleep 0.5
xdotool key Tab
sleep 8
shot tv-ticker
xdotool key Tab  # back to the rider view
skip 420
shot results-board
echo "pictures in $out: gate.png start-straight.png rider-mid-lap.png chase-course.png chase-jump.png chase-turn.png" \
  "tv.png tv-later.png rewound.png hud-mid-race.png hud-graph.png tv-ticker.png results-board.png"
