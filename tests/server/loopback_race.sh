#!/usr/bin/env bash
# Two headless clients ridden by the auto pilot join skorvan-server, which rides two robots of its
# own, over loopback, race, and must each see the other riders move, where their sender had them
# at the same tick (within 2 ft);
# the server must end on SIGTERM with exit 0 and its results file headed for the race.
# Usage: loopback_race.sh BIN_DIR SCRATCH_DIR
set -u
. "$(dirname "$0")/../../tools/server_port.sh"
bin=$1
tmp=$(mktemp -d "${2:-/tmp}/loopXXXXXX")
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home
unset XDG_DATA_HOME
mkdir -p "$HOME"
fail() { echo "FAIL: $*"; for f in "$tmp"/*.out; do echo "== $f"; cat "$f"; done; exit 1; }

"$bin/skorvan-server" --port 0 --folder "$tmp/server" --laps 1 --seconds 60 --robots 2 --positions \
  > "$tmp/server.out" 2>&1 &
server=$!
port=$(server_port "$tmp/server.out")
[ -n "$port" ] || { kill "$server"; fail "server did not start"; }

"$bin/skorvan-sim" --connect "127.0.0.1:$port" --robot --positions --seconds 25 > "$tmp/sim1.out" 2>&1 &
sim1=$!
"$bin/skorvan-sim" --connect "127.0.0.1:$port" --robot --positions --seconds 25 > "$tmp/sim2.out" 2>&1 &
sim2=$!
wait "$sim1" || { kill "$server"; fail "client 1 failed"; }
wait "$sim2" || { kill "$server"; fail "client 2 failed"; }
kill -TERM "$server"
wait "$server" || fail "server did not exit 0 on SIGTERM"

for n in 1 2; do
  out=$tmp/sim$n.out
  grep -q "state 11 connected" "$out" || fail "client $n never connected"
  # The other riders' bikes, driven by relayed states: slot lines with a state tick above 0, the
  # other client's and the robots'.
  moving=$(grep -Ec '^slot [0-9]+ +".*" at .*, last state at tick [1-9][0-9]*$' "$out")
  [ "$moving" -eq 3 ] || fail "client $n saw $moving other riders move, not 3"
  grep -q '"Roborider"' "$out" || fail "client $n saw no server robot"
done
"$(dirname "$0")/relayed_positions.awk" "$tmp"/sim1.out "$tmp"/sim2.out "$tmp"/server.out || fail "relayed positions"
grep -q "joined, racing" "$tmp/server.out" || fail "no rider joined the race"
grep -q "^== Race 1 on rabbithill" "$tmp/server/results.txt" || fail "no results heading"
echo "loopback race passed"
