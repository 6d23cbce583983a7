#!/usr/bin/env bash
# Makes the README's pictures in docs/pictures/: tools/race_shots.sh on each generated track and
# the editor's part of tools/menu_tour.sh, both under a private virtual X server, then the
# pictures the README shows picked from them and scaled to 800 x 450. The races are recorded
# without learning and shown at fixed seconds, so a run on the same build shows the same moments
# (the rider view's roll and the TV camera's framing can differ a little).
# It takes 20 to 40 minutes. Needs what `scripts/install-deps test` installs (Xvfb, xdotool,
# ImageMagick).
#   tools/readme_pictures.sh [BUILD_DIR]   (BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=docs/pictures
[ -x "$build/bin/skorvan" ] || { echo "no game at $build/bin/skorvan (scripts/build $build first)" >&2; exit 1; }
command -v convert >/dev/null || { echo "convert is missing (scripts/install-deps test)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Each README picture and where it comes from: TRACK/NAME from race_shots.sh, editor/NAME from
# menu_tour.sh.
PICTURES=(
  "menu rabbithill/menu"
  "chase-view rabbithill/chase-jump"
  "hud rabbithill/hud-mid-race"
  "tv-view rabbithill/tv"
  "ironworks ironworks/rewound"
  "longmeadow longmeadow/rider-mid-lap"
  "editor editor/editor-gates-1280x720"
)

for track in rabbithill ironworks longmeadow; do
  echo "race pictures on $track"
  tools/race_shots.sh "$scratch/$track" "$build" "$track" >/dev/null
done
echo "editor pictures"
tools/menu_tour.sh "$build" "$scratch/editor" editor >/dev/null

mkdir -p "$out"
rm -f "$out"/*.png
for picture in "${PICTURES[@]}"; do
  # No time chunks, so the same picture gives the same bytes.
  convert "$scratch/${picture#* }.png" -resize 800x450 -strip -define png:exclude-chunks=date,time \
    "$out/${picture%% *}.png"
done
du -ch "$out"/*.png | tail -1 | sed "s|total|in $out|"
