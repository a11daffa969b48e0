#!/usr/bin/env bash
# Runs the stack from a built tree through the stack supervisor, as an app
# brings it up: kyr-stack provisions the stack home at $KYR_HOME (default
# ~/.dov), installs the built KyrServer there after checking its signature,
# holds the stack's lease and starts (or adopts) Quib and Lattix on the ports
# of the home's kyr/config.json (Quib 127.0.0.1:47080, gRPC 47091; Lattix
# 47081, gRPC 47090 unless configured otherwise). Each service's output goes
# to <home>/kyr/run/<service>.log. Ctrl-C releases the lease and stops both
# services unless another app still holds the stack.
set -euo pipefail
build_dir=${1:-build}
export KYR_HOME=${KYR_HOME:-$HOME/.dov}

exec "$build_dir/Kyr/kyr-stack" "$build_dir/server/KyrServer"
