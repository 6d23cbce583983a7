#!/bin/sh
# Runs a command under a virtual X server of its own and ends with the command's exit status.
# xvfb-run's own status can differ after the command ended: its clean-up of its temporary folder
# sometimes fails (code 5) on a busy machine, which must not fail a test of the game.
status=$(mktemp)
xvfb-run -a sh -c '"$@"; echo $? >"$0"' "$status" "$@"
code=$?
[ -s "$status" ] && code=$(cat "$status")
rm -f "$status"
exit "$code"
