#!/usr/bin/env bash
# Pictures of a recorded robot race as a player sees it, taken under a private virtual X server
# at 1280 x 720: the rider view at the gate, on the start straight and mid-lap, the chase view out
# on the course and over the jumps, and the TV view from the trackside camera. Needs Xvfb and
# xdotool.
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
# A picture is saved when the game draws its next frame, which takes a while on a busy machine.
shot() {
  xdotool key s
  local taken=""
  for _ in $(seq 60); do
    taken=$(ls -t "$scratch/home/Skorvan"/screenshot*.png 2>/dev/null | head -1 || true)
    [ -n "$taken" ] && break
    sleep 0.5
  done
  [ -n "$taken" ] || { echo "no picture for $1" >&2; return 1; }
  mv "$taken" "$out/$1.png"
}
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
echo "pictures in $out: gate.png start-straight.png rider-mid-lap.png chase-course.png chase-jump.png chase-turn.png tv.png tv-later.png"
