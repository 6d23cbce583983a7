#!/usr/bin/env bash
# Pictures of a recorded robot race as a player sees it, taken under a private virtual X server
# at 1280 x 720: the rider view at the gate and on the start straight, then the chase view out on
# the course, twice. Needs Xvfb and xdotool.
# usage: tools/race_shots.sh OUT_DIR [BUILD_DIR]   (BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: tools/race_shots.sh OUT_DIR [BUILD_DIR]}
build=${2:-build}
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

# Eight robots, two laps, the ground eroding as they ride.
"$build/bin/skorvan-sim" --robots 8 --laps 2 --erode 10 --seconds 150 --record "$scratch/race.demo" >/dev/null

# The server picks a free display and tells it through a pipe.
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x720x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb <&3
read -r display <&3
export DISPLAY=":$display" SDL_AUDIODRIVER=dummy XDG_DATA_HOME="$scratch/home"

"$build/bin/skorvan" --width 1280 --height 720 --erode 10 "$scratch/race.demo" >"$scratch/game.log" 2>&1 &
game=$!
sleep 7
shot() {
  xdotool key s
  sleep 1
  local taken
  taken=$(ls -t "$scratch/home/Skorvan"/screenshot*.png | head -1)
  mv "$taken" "$out/$1.png"
}
xdotool key Escape  # the main menu opens first
sleep 5
shot gate
sleep 25
shot start-straight
sleep 15
xdotool key Tab  # the chase view
sleep 1
shot chase-course
sleep 10
shot chase-turn
echo "pictures in $out: gate.png start-straight.png chase-course.png chase-turn.png"
