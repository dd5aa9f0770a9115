#!/usr/bin/env bash
# The one test command: installs what is missing, builds, runs every test:
#  1. the Linux build and its tests; the end-to-end tests with the real engine
#     (label "engine") run one at a time after the rest, since each starts a
#     whole headless Chromium;
#  2. the same tree under AddressSanitizer + UndefinedBehaviorSanitizer (with
#     LeakSanitizer): every unit test, then the engine end-to-end tests once;
#  3. under ThreadSanitizer: every test labelled "threaded";
#  4. the fuzz targets, briefly (scripts/fuzz.sh);
#  5. the Windows build, cross-compiled with mingw-w64, its tests under Wine.
# Any sanitizer report fails its test and so the run. Steps 2 to 4 are
# skipped with VEMO_SKIP_SANITIZERS=1, step 5 with VEMO_SKIP_WINDOWS=1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
VEMO_WITH_CLANG=1 "$root/scripts/install-deps.sh"
jobs=$(nproc)
build=${VEMO_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" "$build"
status=0
step() { echo "== $* ($(date +%T))"; }

step "unit tests"
(cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 300 -LE engine) || status=1
step "engine end-to-end tests"
(cd "$build" && ctest --output-on-failure -j1 --timeout 300 -L engine) || status=1

if [[ "${VEMO_SKIP_SANITIZERS:-0}" != 1 ]]; then
  source "$root/scripts/sanitizers/options.sh"
  step "AddressSanitizer + UndefinedBehaviorSanitizer build"
  VEMO_SANITIZE=address,undefined "$root/scripts/build.sh" "$root/build-asan" -DVEMO_BENCH=OFF
  step "unit tests under ASan + UBSan"
  (cd "$root/build-asan" && ctest --output-on-failure -j"$jobs" --timeout 600 -LE engine) || status=1
  step "engine end-to-end tests under ASan + UBSan"
  (cd "$root/build-asan" && ctest --output-on-failure -j1 --timeout 600 -L engine) || status=1

  step "ThreadSanitizer build"
  VEMO_SANITIZE=thread "$root/scripts/build.sh" "$root/build-tsan" -DVEMO_BENCH=OFF
  step "threaded tests under TSan"
  (cd "$root/build-tsan" && ctest --output-on-failure -j"$jobs" --timeout 600 -L threaded) || status=1

  step "fuzzing"
  "$root/scripts/fuzz.sh" "${VEMO_CI_FUZZ_SECONDS:-60}" || status=1
fi

if [[ "${VEMO_SKIP_WINDOWS:-0}" != 1 ]]; then
  step "Windows build and its tests under Wine"
  "$root/scripts/test-windows.sh" || status=1
fi
step "done, status $status"
exit $status
