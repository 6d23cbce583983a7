# Sourced by the scripts that drive the game under a private virtual X server (Xvfb): a scratch
# folder, the server, and the waits on the game's log and screenshots.
#   x_need TOOL...        stops the script when a tool it needs is not installed
#   x_scratch             makes the folder $scratch; at exit the game ($game_pid, when set) and
#                         the server are stopped and the folder removed
#   x_start WxH           starts the server with a screen of W x H pixels on display :N when
#                         XVFB_DISPLAY=N is set, else on a free display the server picks; exports
#                         DISPLAY and SDL_AUDIODRIVER=dummy
#   x_stop                stops the server
#   x_wait_log LOG TEXT [SECONDS]   waits (120 s unless given) for a line of LOG holding TEXT
#                         (plain text, no pattern); stops the script when none comes
#   x_game_shot HOME DEST takes a screenshot with the game's key and moves it from the game's
#                         folder in HOME to DEST; stops the script when none comes in 30 s
game_pid=""
x_server=""

x_need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps test)" >&2; exit 1; }
  done
}

x_finish() {
  if [ -n "$game_pid" ]; then
    kill "$game_pid" 2>/dev/null || true
    wait "$game_pid" 2>/dev/null || true
  fi
  x_stop
  rm -rf "$scratch"
}

x_scratch() {
  scratch=$(mktemp -d)
  trap x_finish EXIT
}

x_start() {
  local display
  if [ -n "${XVFB_DISPLAY:-}" ]; then
    display=$XVFB_DISPLAY
    Xvfb ":$display" -screen 0 "${1}x24" -nolisten tcp 2>/dev/null &
    x_server=$!
    for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
    [ -S "/tmp/.X11-unix/X$display" ] || { echo "no X server came up on :$display" >&2; exit 1; }
  else
    # The server tells the display it took through a pipe.
    exec 3< <(Xvfb -displayfd 1 -screen 0 "${1}x24" -nolisten tcp 2>/dev/null & echo "pid $!")
    read -r _ x_server <&3
    read -r display <&3 || { echo "no X server came up" >&2; exit 1; }
  fi
  export DISPLAY=":$display" SDL_AUDIODRIVER=dummy
}

x_stop() {
  [ -n "$x_server" ] || return 0
  kill "$x_server" 2>/dev/null || true
  wait "$x_server" 2>/dev/null || true
  x_server=""
}

x_wait_log() {
  local tries=0 most=$((${3:-120} * 10))
  until grep -Fqs "$2" "$1" || [ $tries -ge $most ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  grep -Fqs "$2" "$1" || { echo "no line '$2' in $1" >&2; exit 1; }
}

x_game_shot() {
  local taken="" tries=0
  xdotool key s
  while [ -z "$taken" ] && [ $tries -lt 60 ]; do
    sleep 0.5
    taken=$(ls -t "$1/Skorvan"/screenshot*.png 2>/dev/null | head -1 || true)
    tries=$((tries + 1))
  done
  [ -n "$taken" ] || { echo "no screenshot for $2" >&2; exit 1; }
  sleep 0.5  # written whole
  mv "$taken" "$2"
}
