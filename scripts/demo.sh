#!/usr/bin/env bash
# The main job: installs what is missing, builds, and shows the bundled demo
# page through the sub-process with the reference host. vemo-host prints one
# line per event (title, address, loading, console, cursor, render channels,
# ...) and writes what was painted into the shared-memory surface to demo.png
# in the current directory.
#
# Without arguments, once the page is still, it clicks the page's button,
# clicks into the text field, types a greeting with CJK text and an emoji, and
# clicks the empty background (so no blinking caret keeps the page moving);
# the picture shows the result. With arguments, they go to vemo-host instead:
#   scripts/demo.sh --json
#   scripts/demo.sh --url https://example.org/ --size 1280x720
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${VEMO_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" "$build"
if [[ $# -eq 0 ]]; then
  # Places on the demo page at its default 1024x768: the button, the text field, the background.
  set -- --click 125,248 --click 210,338 --type "Hello 世界 🎮" --click 900,700
fi
exec "$build/host/vemo-host" --out "$PWD/demo.png" "$@"
