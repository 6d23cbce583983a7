#!/usr/bin/env bash
# The robots' race figures on one track: for each skill, SEEDS races of 20 robots over 3 laps with
# learning off, run to their end (at most two at a time, niced), and per skill the median lap, the
# falls per race and those at the launch, the riders classified, the riders whose gate count stood
# still over 20 s while up, and per jump the passes and the share flown over the whole gap.
# usage: tools/robot_figures.sh BUILD_DIR [TRACK] [SEEDS] [OUT_DIR] [SKILLS]
#   TRACK defaults to rabbithill, SEEDS to 10 (seeds 1..SEEDS), SKILLS to "novice amateur expert";
#   each race's own output is kept in OUT_DIR (default: a new folder under /tmp, printed); races
#   already there are not run again. With LINES_DIR set (a lap teacher's --out folder), the races
#   ride the lines there instead of the shipped ones.
set -euo pipefail
build=${1:?usage: tools/robot_figures.sh BUILD_DIR [TRACK] [SEEDS] [OUT_DIR] [SKILLS]}
track=${2:-rabbithill}
seeds=${3:-10}
out=${4:-$(mktemp -d "/tmp/robot-figures-$track-XXXXXX")}
skills=${5:-novice amateur expert}
sim=$(cd "$build/bin" && pwd)/skorvan-sim
[ -x "$sim" ] || { echo "no skorvan-sim in $build/bin" >&2; exit 1; }
mkdir -p "$out"
echo "races in $out"
# The races ride the shipped lines: a home of their own, since lines a user's races learnt in the
# real home would be ridden instead (a stale home's lines_amateur skewed a whole day's figures).
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
if [ -n "${LINES_DIR:-}" ]; then
  mkdir -p "$home/Skorvan/$track"
  cp "$LINES_DIR"/lines_* "$home/Skorvan/$track/"
fi

start=$(date +%s)
for skill in $skills; do
  for seed in $(seq 1 "$seeds"); do
    # A race already run to its end is kept: a second run of the script only adds what is missing.
    grep -qs '^simulated ' "$out/$track-$skill-$seed.txt" || echo "$skill $seed"
  done
done | XDG_DATA_HOME="$home" xargs -r -P 2 -n 2 sh -c '
  nice -n 10 "$0" --track "$1" --robots 20 --laps 3 --nolearn --jumps --seed "$4" --skill "$3" \
    > "$2/$1-$3-$4.txt" 2>/dev/null || echo "race $3 seed $4 failed" >&2
' "$sim" "$track" "$out"
echo "ran in $(( $(date +%s) - start )) s"

for skill in $skills; do
  files=()
  for seed in $(seq 1 "$seeds"); do files+=("$out/$track-$skill-$seed.txt"); done
  awk -v skill="$skill" '
    FNR == 1 { races++; in_jumps = 0 }
    /^[0-9]+ +[0-9]+ +robot / { for (i = 14; i <= NF; i++) laps[++nlaps] = $i }
    /^classified / { classified += $2; riders += $4 }
    /^falls:/ { for (i = 2; i < NF; i += 2) { falls += $(i + 1); if ($i == "launch") launch += $(i + 1) } }
    /^gate count standing still/ { for (i = 1; i <= NF; i++) if ($i == "riders") stalled += $(i - 1) }
    /did not end within/ { unfinished++ }
    /^roost / { in_jumps = 0 }
    in_jumps {
      name = substr($0, 1, 15); sub(/ +$/, "", name)
      rest = substr($0, 16); gsub(/[()%]/, " ", rest); split(rest, f, " ")
      if (!(name in passes)) order[++njumps] = name
      passes[name] += f[2]; flown[name] += f[3]; crashed[name] += f[6]
    }
    /^jump +gap/ { in_jumps = 1 }
    END {
      n = nlaps
      for (i = 2; i <= n; i++) { v = laps[i]; for (j = i - 1; j >= 1 && laps[j] > v; j--) laps[j + 1] = laps[j]; laps[j + 1] = v }
      median = n == 0 ? 0 : (n % 2 ? laps[(n + 1) / 2] : (laps[n / 2] + laps[n / 2 + 1]) / 2)
      printf "%s: %d races, median lap %.1f s over %d laps, falls %.1f per race, launch falls %d, classified %d of %d, riders standing > 20 s %d",
        skill, races, median, n, races ? falls / races : 0, launch, classified, riders, stalled
      if (unfinished) printf ", %d races not ended", unfinished
      printf "\n"
      for (k = 1; k <= njumps; k++) {
        j = order[k]
        printf "  %-15s passes %5d  flown %5.1f %%  crashed landings %d\n", j, passes[j],
          passes[j] ? 100 * flown[j] / passes[j] : 0, crashed[j]
      }
    }' "${files[@]}"
done
