#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, then configures and builds one
# build tree.
#   scripts/setup.sh [release|asan|tsan]   (default: release; trees build/, build-asan/, build-tsan/)
set -euo pipefail
cd "$(dirname "$0")/.."

kind="${1:-release}"
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libembree-dev libassimp-dev assimp-testmodels libpng-dev libopenexr-dev nlohmann-json3-dev
          python3-pil libopencv-dev ccache
          libcairo2-dev libpango1.0-dev libx11-dev fonts-noto-cjk fonts-dejavu-core  # panels
          openexr  # exrheader: the layered OpenEXR test lists its channels as a user would
          xvfb xdotool x11-apps  # the live panel test: a virtual screen, clicks, xwd screenshots
          clang-14 libclang-rt-14-dev  # clang and libFuzzer for scripts/fuzz.sh
          munge slurmctld slurmd slurm-client)  # the one-machine Slurm cluster of `vhost farm`'s test

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi

case "$kind" in
  release) dir=build; options=() ;;
  asan)    dir=build-asan; options=(-DVELTOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DVELTOR_BENCH=OFF) ;;
  tsan)    dir=build-tsan; options=(-DVELTOR_TSAN=ON -DCMAKE_BUILD_TYPE=Debug -DVELTOR_BENCH=OFF) ;;
  *) echo "setup: unknown build kind '$kind' (release, asan or tsan)" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -G Ninja "${options[@]}" >/dev/null
cmake --build "$dir"
echo "setup: built $dir"
