#!/usr/bin/env bash
# Runs the stack from a built tree: provisions the stack home at $KYR_HOME
# (default ~/.dov), then serves the memory service Lattix in the foreground
# on the ports the home's kyr/config.json gives (127.0.0.1:47081, gRPC 47090
# unless configured otherwise). Ctrl-C stops it gracefully.
set -euo pipefail
build_dir=${1:-build}
export KYR_HOME=${KYR_HOME:-$HOME/.dov}

home=$("$build_dir/Kyr/kyr-provision")
echo "Stack home provisioned at $home"

config="$home/kyr/config.json"
setting() {
  if [ -f "$config" ]; then
    jq -r --arg default "$2" "(.lattix.$1 // \$default) | tostring" "$config" 2>/dev/null || echo "$2"
  else
    echo "$2"
  fi
}

arguments=(--host 127.0.0.1 --port "$(setting httpPort 47081)" --grpc-port "$(setting grpcPort 47090)")
data_dir=$(setting dataDir "")
[ -n "$data_dir" ] && arguments+=(--data-dir "$data_dir")
graph_backend=$(setting graphBackend "")
[ -n "$graph_backend" ] && arguments+=(--graph-backend "$graph_backend")

exec "$build_dir/server/KyrServer" lattix "${arguments[@]}"
