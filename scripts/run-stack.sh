#!/usr/bin/env bash
# Starts what the stack can run from a built tree: provisions the stack home
# at $KYR_HOME (default ~/.dov) and shows the server's command line.
set -euo pipefail
build_dir=${1:-build}
export KYR_HOME=${KYR_HOME:-$HOME/.dov}

home=$("$build_dir/Kyr/kyr-provision")
echo "Stack home provisioned at $home"

"$build_dir/server/KyrServer" --help
