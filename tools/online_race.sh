#!/usr/bin/env bash
# A race on skorvan-server over loopback: the server with robots of its own and headless clients
# ridden by the auto pilot (skorvan-sim --connect --robot). Checks that every rider is classified,
# that each client's own results equal the server's (the same gate times, the same race rules),
# and that relayed positions lie within 2 ft of where their sender had them at the same tick.
# Prints the figures; exit 0 when all hold. Runs a few minutes (the race itself).
# Usage: tools/online_race.sh [BIN_DIR] [CLIENTS] [ROBOTS] [LAPS] [TRACK]
set -u
. "$(dirname "$0")/server_port.sh"
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/bin}
clients=${2:-4}
robots=${3:-8}
laps=${4:-2}
track=${5:-rabbithill}
tmp=$(mktemp -d /tmp/online-race-XXXXXX)
# The outputs stay for a look when a check fails.
trap '[ "${status:-1}" -eq 0 ] && rm -rf "$tmp" || echo "outputs kept in $tmp"' EXIT
fail() { echo "FAIL: $*"; tail -n 20 "$tmp"/server.out; status=1; exit 1; }

nice -n 5 "$bin/skorvan-server" --port 0 --folder "$tmp/server" --track "$track" --laps "$laps" \
  --robots "$robots" --races 1 --positions > "$tmp/server.out" 2>&1 &
server=$!
port=$(server_port "$tmp/server.out")
[ -n "$port" ] || { kill "$server"; fail "server did not start"; }

pids=()
for n in $(seq "$clients"); do
  mkdir -p "$tmp/c$n"
  XDG_DATA_HOME=$tmp/c$n nice -n 5 "$bin/skorvan-sim" --connect "127.0.0.1:$port" --robot --positions \
    --seconds 1200 > "$tmp/c$n.out" 2>&1 &
  pids+=($!)
done
wait "$server" || fail "server exit $?"
for n in $(seq "$clients"); do wait "${pids[$((n - 1))]}" || fail "client $n exit"; done

results=$tmp/server/results.txt
[ -f "$results" ] || fail "no server results"
# The server's section without its heading and the "Time=...|Date=" line; the same of each client.
strip() { tr -d '\r' | grep -v '^Time=' | grep -v '^== Race' | sed '/./,$!d'; }
strip < "$results" > "$tmp/server.results"
classified=$(grep -c ' | ' "$tmp/server.results")
classified=$((classified - 1))  # the column heading
echo "server: $classified of $((clients + robots)) riders classified"
sed -n '1,/^$/p' "$tmp/server.results"
status=0
[ "$classified" -eq $((clients + robots)) ] || { echo "FAIL: not every rider classified"; status=1; }
# The classification table, from its heading to the blank line after it.
table() { sed -n '/^ *No\. |/,/^$/p'; }
for n in $(seq "$clients"); do
  own=$tmp/c$n/Skorvan/results.txt
  if [ ! -f "$own" ]; then echo "FAIL: client $n wrote no results"; status=1; continue; fi
  strip < "$own" > "$tmp/c$n.results"
  if ! table < "$tmp/c$n.results" | diff -q - <(table < "$tmp/server.results") > /dev/null; then
    echo "FAIL: client $n's classification differs from the server's:"
    diff "$tmp/c$n.results" "$tmp/server.results" | head -n 20
    status=1
    continue
  fi
  # The gate lists below it: the client's own rider's list holds one entry more, the checkpoint
  # it touched after the line, whose time is never final and so never reported; nothing else
  # may differ (its count line each side and that one time).
  mapfile -t differing < <(diff "$tmp/c$n.results" "$tmp/server.results" | grep '^[<>]' | tr -d ' ')
  if [ ${#differing[@]} -eq 0 ]; then
    echo "client $n: results equal to the server's"
  elif [ ${#differing[@]} -eq 3 ] && [[ ${differing[1]} =~ ^\>[0-9]+$ ]] &&
    [ "${differing[0]}" = "<$((${differing[1]#>} + 1))" ] && [[ ${differing[2]} =~ ^\<-?[0-9.]+$ ]]; then
    echo "client $n: classification equal to the server's; gate lists equal but for its own rider's entry past the line"
  else
    echo "FAIL: client $n's gate lists differ from the server's:"
    diff "$tmp/c$n.results" "$tmp/server.results" | head -n 20
    status=1
  fi
done
"$here/../tests/server/relayed_positions.awk" "$tmp"/c*.out "$tmp/server.out" || { echo "FAIL: relayed positions"; status=1; }
grep -h "False start" "$tmp/server.out" || true
exit $status
