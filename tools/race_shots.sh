#!/usr/bin/env bash
# Pictures of a recorded robot race as a player sees it, taken under a private virtual X server
# at 1280 x 720: the rider view at the gate, on the start straight and mid-lap, the chase view out
# on the course and over the jumps, the TV view from the trackside camera, and the rider view
# again after the demo was rewound by 20 s, and the main menu over the race at the gate; then from
# a 2-lap race of 10 robots the rider HUD mid-race, the suspension graph, the TV view with its
# ticker and lap box, and the results board; then a time trial against the ghost of a lap the auto
# pilot rode: the ghost faded beside the rider in the chase view, riding ahead in the rider view,
# and gates ahead 4 s later with the pit board's place (when no track is named: its throttle and
# brakes are timed for the default track's run-up).
# On the default track or the one named. The demos are held still and each picture is taken at a
# fixed second of the race, or a fixed step of the time trial, so every run shows the same scenes.
# Needs Xvfb, xdotool and ImageMagick.
# usage: tools/race_shots.sh OUT_DIR [BUILD_DIR] [TRACK]   (BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: tools/race_shots.sh OUT_DIR [BUILD_DIR] [TRACK]}
build=${2:-build}
track=()
[ -n "${3:-}" ] && track=(--track "$3")
. tools/x_server.sh
x_need Xvfb xdotool import
mkdir -p "$out"
x_scratch

# The races are recorded in the scratch home without learning, so the robots ride the shipped lines.
export XDG_DATA_HOME="$scratch/home"
# Eight robots, two laps, the ground eroding as they ride.
"$build/bin/skorvan-sim" "${track[@]}" --robots 8 --laps 2 --erode 10 --seconds 150 --nolearn --record "$scratch/race.demo" >/dev/null

x_start 1280x720

log="$scratch/home/Skorvan/lastlog.txt"
wait_log() { x_wait_log "$log" "$1"; }
# Waits until the game has loaded its track (the log's last loading line) and settled.
wait_loaded() {
  wait_log "Max loading delay"
  sleep 2
}
shot() { x_game_shot "$scratch/home" "$out/$1.png"; }
# Only the scene: no message lines (the game notes each screenshot there), typed as a console line.
quiet() {
  xdotool key t
  sleep 0.5
  xdotool type --delay 40 "/messagelines 0"
  xdotool key Return
  sleep 0.5
}
# The demo held still (Pause) and wound back to its start with the Rewind key.
now=0
hold() {
  xdotool key Pause
  sleep 0.5
  xdotool key --repeat 40 --delay 30 backslash
  now=0
  sleep 2
}
# The held demo wound on to second $1 of its time with the Skip key (one second a press), the
# last second by the Step key (one step a press) so that the roost of its steps shows.
at() {
  local n=$(($1 - now - 1))
  [ "$n" -gt 0 ] && xdotool key --repeat "$n" --delay 30 slash
  xdotool key --repeat 128 --delay 5 period
  now=$1
  sleep 3
}
"$build/bin/skorvan" --width 1280 --height 720 --erode 10 --hidden-pause "$scratch/race.demo" >"$scratch/game.log" 2>&1 &
game_pid=$!
wait_loaded
xdotool key Escape  # the main menu opens first
quiet
# The main menu again, by the X server's picture: the game's own key does not reach past it.
xdotool key Escape
sleep 2
import -window root "$out/menu.png"
xdotool key Escape
hold
at 7
shot gate
at 32
shot start-straight
at 47
shot rider-mid-lap
xdotool key Tab  # the chase view
at 48
shot chase-course
at 52
shot chase-jump
at 58
shot chase-turn
xdotool key Tab  # the TV view
at 60
shot tv
at 66
shot tv-later
# The demo rewound by 20 s with the Rewind key and played on from there, in the rider view.
xdotool key Tab
xdotool key --repeat 20 --delay 60 backslash
now=46
at 48
shot rewound

# The HUD: a 2-lap race of 10 robots, followed from slot 0 and skipped through with the Skip key.
kill "$game_pid" 2>/dev/null || true
wait "$game_pid" 2>/dev/null || true
rm -f "$log"  # so the wait sees the new game's log
"$build/bin/skorvan-sim" "${track[@]}" --robots 10 --laps 2 --seconds 600 --nolearn --record "$scratch/hud.demo" >/dev/null
"$build/bin/skorvan" --width 1280 --height 720 --hidden-pause "$scratch/hud.demo" >"$scratch/game.log" 2>&1 &
game_pid=$!
wait_loaded
xdotool key Escape
quiet
hold
at 150
shot hud-mid-race
# The TV view opens on the first trackside camera with the automatic camera following the rider.
xdotool key Tab
sleep 0.5
xdotool key Tab
at 158
shot tv-ticker
xdotool key Tab  # back to the rider view
# The suspension graph by the console; it fills in 8 s of the race running on.
xdotool key t
sleep 0.5
xdotool type --delay 40 "/togglegraph"
xdotool key Return
xdotool key Pause
sleep 9
shot hud-graph
xdotool key t
sleep 0.5
xdotool type --delay 40 "/togglegraph"
xdotool key Return
xdotool key --repeat 420 --delay 30 slash
sleep 2
shot results-board

# A time trial with its ghost, on the default track only: its throttle and brakes are timed for
# that track's run-up.
if [ -z "${3:-}" ]; then
  # The auto pilot rides a time trial headless first: the game's own
  # lap end keeps its lap as the track's "fastlap.skdemo" in the home. Then the game's Time Trial
  # starts from the menus and is paused a second into the attempt (its clock starts at 300 s), the
  # rider settled on the ground; from there on it is moved on with the Step key, one step a press,
  # so the ride and the pictures come out the same however fast the frames are drawn. The rider
  # takes the run-up with the throttle held for 4 s, then rolls to the line slower than the ghost,
  # which sets off there at the lap end (the game logs it with --debug) and pulls ahead while the
  # rider brakes.
  kill "$game_pid" 2>/dev/null || true
  wait "$game_pid" 2>/dev/null || true
  rm -f "$log"
  "$build/bin/skorvan-sim" "${track[@]}" --time-trial --laps 1 --nolearn --skill expert >/dev/null
  "$build/bin/skorvan" --width 1280 --height 720 --debug --hidden-pause "${track[@]}" >"$scratch/game.log" 2>&1 &
  game_pid=$!
  wait_loaded
  # $1 presses of the Step key, 32 at a time with a pause between: the game's input ring holds
  # 256 events, and on a busy machine a slow frame let a whole run of presses pile up and
  # overflow it, so the rider got fewer steps of throttle and never reached the line.
  steps() {
    local left=$1 n
    while [ "$left" -gt 0 ]; do
      n=$((left < 32 ? left : 32))
      xdotool key --delay 1 --repeat "$n" --repeat-delay 1 period
      left=$((left - n))
      sleep 0.5
    done
  }
  for k in Up Up Up Up Up Up Up Up Down Down Down Return Up Up Up Up Up Down Return; do
    xdotool key "$k"  # Time Trial, then its Start
    sleep 0.3
  done
  wait_log "(t 301)"  # the rider has settled on the ground
  xdotool key Pause
  sleep 0.5
  xdotool keydown x
  steps 512
  xdotool keyup x
  for _ in $(seq 160); do  # up to 20 s to the line
    grep -Fqs "Time trial lap ended" "$log" && break
    steps 16
  done
  wait_log "Time trial lap ended"
  xdotool keydown c v  # both brakes
  xdotool key Tab  # the chase view
  sleep 0.5
  steps 16  # an eighth of a second on: the ghost beside the rider, half faded
  shot time-trial-chase
  xdotool key Tab  # the rider view again (while riding the TV view is passed over)
  sleep 0.5
  steps 144  # 1.25 s from the lap end: the ghost ahead on its way into the turn
  shot time-trial-ghost-ahead
  steps 512  # 4 s on, the rider held by its brakes: the ghost gates ahead, the board still "P1"
  shot time-trial-board
  xdotool keyup c v
fi
echo "pictures in $out: gate.png start-straight.png rider-mid-lap.png chase-course.png chase-jump.png chase-turn.png" \
  "tv.png tv-later.png rewound.png menu.png hud-mid-race.png hud-graph.png tv-ticker.png results-board.png" \
  "time-trial-chase.png time-trial-ghost-ahead.png time-trial-board.png"
