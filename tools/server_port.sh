# Sourced by the scripts that start skorvan-server with "--port 0": server_port OUT [SECONDS]
# waits (30 s unless given) for the server's "listening on" line in OUT and prints its port,
# or nothing when none came.
server_port() {
  local out=$1 tries=$((${2:-30} * 10)) port=""
  for _ in $(seq "$tries"); do
    port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$out")
    [ -n "$port" ] && break
    sleep 0.1
  done
  echo "$port"
}
