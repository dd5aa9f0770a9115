#!/usr/bin/env bash
# The main job: installs what is missing, builds, and shows the bundled demo
# page through the sub-process with the reference host. vemo-host prints one
# line per event (title, address, loading, console, render channels, the
# page's call of its bound function, ...) and writes what was painted into the
# shared-memory surface to demo.png in the current directory.
#
# Usage: scripts/demo.sh [vemo-host options...]
#   e.g. scripts/demo.sh --json, scripts/demo.sh --url https://example.org/ --size 1280x720
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${VEMO_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" "$build"
exec "$build/host/vemo-host" --out "$PWD/demo.png" "$@"
