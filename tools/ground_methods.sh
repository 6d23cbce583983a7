#!/usr/bin/env bash
# One view of the ground in each of the five terrain rendering methods, saved with the game's
# screenshot key under a private virtual X server at 1280 x 720 once every ground texture is
# painted, on a copy of rabbithill in a scratch home whose lighting turns on dynamic lighting
# (so the shader methods light the ground per pixel). The first method runs twice, which shows
# how far two pictures of one method lie apart; then the differences between all pictures.
# Needs Xvfb and xdotool.
# usage: tools/ground_methods.sh OUT_DIR [BUILD_DIR]   (BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: tools/ground_methods.sh OUT_DIR [BUILD_DIR]}
build=${2:-build}
. tools/x_server.sh
x_need Xvfb xdotool
[ -x "$build/bin/skorvan" ] || { echo "no game in $build/bin (build it first)" >&2; exit 1; }
mkdir -p "$out"
x_scratch

# The copy of the track in the home shadows the shipped one.
home="$scratch/home"
mkdir -p "$home/Skorvan"
cp -r "$build/data-set/rabbithill" "$home/Skorvan/rabbithill"
echo "dynamic_lighting 1" >>"$home/Skorvan/rabbithill/lighting"

x_start 1280x720
export XDG_DATA_HOME="$home"
log="$home/Skorvan/lastlog.txt"

methods=("Software" "Hardware/Copy" "Hardware/Direct" "Shaders/Copy" "Shaders/Direct" "Software")
names=(1-software 2-hardware-copy 3-hardware-direct 4-shaders-copy 5-shaders-direct 1-software-again)
shots=()
for i in "${!methods[@]}"; do
  # No console lines over the picture (the log's lines of "--debug" show there too).
  printf 'render_texture=%s\nuse_shader=Yes\nmessage_lines=0\n' "${methods[$i]}" >"$home/Skorvan/config"
  rm -f "$log" "$home/Skorvan"/screenshot*.png
  "$build/bin/skorvan" --width 1280 --height 720 --debug >"$scratch/game.txt" 2>&1 &
  game_pid=$!
  x_wait_log "$log" "Max loading delay"
  xdotool key Escape  # the main menu opens first; the rider waits at the gate
  x_wait_log "$log" "Ground textures painted"
  sleep 2
  x_game_shot "$home" "$out/ground-${names[$i]}.png"
  shots+=("$out/ground-${names[$i]}.png")
  normals=without
  grep -qs "Creating terrain normals" "$log" && normals=with
  echo "${methods[$i]}: $(grep -o 'Terrain texture rendering with [A-Za-z ]*' "$log" | head -1), $normals the ground's normal map"
  kill "$game_pid" 2>/dev/null || true
  wait "$game_pid" 2>/dev/null || true
  game_pid=""
done
"$build/bin/skorvan-picdiff" "${shots[@]}"
echo "pictures in $out"
