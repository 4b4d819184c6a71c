#!/usr/bin/env bash
# Sets up, builds and runs the demo: loads the module into vhost and runs a render start on the
# built-in scene.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh release
./build/vhost servers build/modules/veltor.so
./build/vhost render-start --module build/modules/veltor.so
