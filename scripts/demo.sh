#!/usr/bin/env bash
# Sets up, builds and runs the demo: renders examples/demo.json through vhost with the module to
# demo.png in the repository folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh release
./build/vhost render examples/demo.json -o demo.png
