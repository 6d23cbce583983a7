#!/usr/bin/env bash
# A load run of skorvan-server over loopback: light protocol clients (skorvan-load, which reports
# the server's processor time per step and resident memory) beside headless clients ridden by the
# auto pilot, for a number of seconds. Exit 0 when no client lost the server.
# Usage: tools/load_run.sh [BIN_DIR] [SECONDS] [LIGHT_CLIENTS] [SIM_CLIENTS] [LOSS_PERCENT]
set -u
. "$(dirname "$0")/server_port.sh"
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/bin}
seconds=${2:-600}
light=${3:-40}
sims=${4:-2}
loss=${5:-10}
tmp=$(mktemp -d /tmp/load-run-XXXXXX)
trap 'rm -rf "$tmp"' EXIT

# Laps enough that the race outlasts the run: the light clients pass no gates.
nice -n 5 "$bin/skorvan-server" --port 0 --folder "$tmp/server" --max-riders $((light + sims)) --laps 3 \
  --seconds $((seconds + 30)) > "$tmp/server.out" 2>&1 &
server=$!
port=$(server_port "$tmp/server.out")
[ -n "$port" ] || { kill "$server"; echo "FAIL: server did not start"; exit 1; }
pids=()
for n in $(seq "$sims"); do
  mkdir -p "$tmp/c$n"
  XDG_DATA_HOME=$tmp/c$n nice -n 5 "$bin/skorvan-sim" --connect "127.0.0.1:$port" --robot --fake-loss "$loss" \
    --seconds "$seconds" > "$tmp/c$n.out" 2>&1 &
  pids+=($!)
done
nice -n 5 "$bin/skorvan-load" --connect "127.0.0.1:$port" --clients "$light" --loss "$loss" --seconds "$seconds" \
  --server-pid "$server"
status=$?
for n in $(seq "$sims"); do
  wait "${pids[$((n - 1))]}" || status=1
  echo "headless client $n:"
  grep -E "state|while connected|own rider" "$tmp/c$n.out"
done
kill -TERM "$server"
wait "$server" || status=1
# Clients the server dropped (a client's own leave at the end is not one).
dropped=$(grep -cE ' left: (timed out|not acknowledging)' "$tmp/server.out")
echo "server: $(grep -c 'joined, racing' "$tmp/server.out") joins, $dropped clients dropped"
[ "$dropped" -eq 0 ] || status=1
exit $status
