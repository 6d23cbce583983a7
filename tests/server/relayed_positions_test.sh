#!/usr/bin/env bash
# The relayed positions check over small made-up outputs: a sender's file and a receiver's, five
# matching pairs, and one case line each: the pairs it must accept and the ones it must refuse.
set -u
check=$(dirname "$0")/relayed_positions.awk
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
# name | expected exit | sender lines | receiver lines ("\n" between lines)
cases=(
  "matching pairs|0||"
  "a relayed position 942 ft off|1|position own slot 3 tick 768 at 943.125 12.500 800.000|position seen slot 3 tick 768 at 1.125 12.500 800.000"
  "a console line written into a position line|0|position own slot 3 tick 768 at 943.125 12.500 800.000|position seen slot 3 tick 768 at 9Rider 7 finished\n43.125 12.500 800.000"
  "a line cut short|0|position own slot 3 tick 768 at 943.125 12.500 800.000|position seen slot 3 tick 768 at 943.125 12.500"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name expected sender receiver <<< "$c"
  {
    for t in 128 256 384 512 640; do echo "position own slot 3 tick $t at 100.000 10.000 $t.000"; done
    [ -n "$sender" ] && printf '%b\n' "$sender"
  } > "$tmp/sender.out"
  {
    for t in 128 256 384 512 640; do echo "position seen slot 3 tick $t at 100.001 10.000 $t.000"; done
    [ -n "$receiver" ] && printf '%b\n' "$receiver"
  } > "$tmp/receiver.out"
  "$check" "$tmp/receiver.out" "$tmp/sender.out" > "$tmp/report" 2>&1
  status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAIL: $name: exit $status, expected $expected"
    cat "$tmp/report"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "relayed positions check passed"
exit $failed
