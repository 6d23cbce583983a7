#!/usr/bin/env bash
# Two headless clients on the loopback test server: a chat line typed by one reaches the other,
# and a file offered with "/sendfile" over a connection that drops 30% of its datagrams arrives
# whole and once.
#   tests/net/console_online.sh BIN_DIR
set -euo pipefail
bin=$1
scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
port=$((20000 + $$ % 20000))
mkdir -p "$scratch/a/Skorvan/outgoing" "$scratch/b"
seq 1 300 >"$scratch/a/Skorvan/outgoing/numbers.txt"  # 1092 bytes, five pieces
"$bin/skorvan-test-server" --port "$port" --seconds 16 >"$scratch/server.txt" &
pids+=($!)
sleep 0.5
XDG_DATA_HOME="$scratch/b" "$bin/skorvan-sim" --connect "127.0.0.1:$port" --seconds 13 >"$scratch/b.txt" 2>&1 &
pids+=($!)
sleep 1
XDG_DATA_HOME="$scratch/a" "$bin/skorvan-sim" --connect "127.0.0.1:$port" --seconds 12 --fake-loss 30 \
  --console "hello from a" --console "/sendfile numbers.txt" >"$scratch/a.txt" 2>&1
wait "${pids[@]}"
pids=()
status=0
grep -q "hello from a" "$scratch/b.txt" || { echo "the chat line did not reach the other client"; status=1; }
grep -q "Sending file" "$scratch/a.txt" || { echo "the sender did not offer the file"; status=1; }
expected='"numbers.txt", 1092 bytes, digest dec6aae4a0ce6e17f2e5e0da9dc35b135e10ed3f'
count=$(grep -c "^file from" "$scratch/server.txt" || true)
if [ "$count" != 1 ] || ! grep -qF "$expected" "$scratch/server.txt"; then
  echo "the server did not receive the file whole and once"
  status=1
fi
if [ $status != 0 ]; then
  for f in server a b; do echo "--- $f"; cat "$scratch/$f.txt"; done
fi
exit $status
