#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehavior-
# Sanitizer, LeakSanitizer included) and runs each for a bounded time:
#   wire_fuzzer     the catalogue's Read over messages cut from arbitrary bytes
#   channel_fuzzer  a real sync channel fed arbitrary byte streams by a host end
# Usage: scripts/fuzz.sh [seconds per target]   (default 600; CI runs it briefly)
# The working corpora live in <build>/corpus/<target>, seeded from
# fuzz/corpus/<name>; a finding is written to fuzz/findings/ and fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-${VEMO_FUZZ_SECONDS:-600}}
build=${VEMO_FUZZ_BUILD_DIR:-$root/build-fuzz}

VEMO_WITH_CLANG=1 "$root/scripts/install-deps.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DVEMO_FUZZ=ON -DVEMO_BENCH=OFF \
  -DVEMO_SANITIZE=address,undefined >/dev/null
cmake --build "$build" -j"$(nproc)" --target wire_fuzzer channel_fuzzer make_seed_corpus

mkdir -p "$root/fuzz/findings"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for target in wire channel; do
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  log=$build/${target}_fuzzer.log
  echo "fuzzing ${target}_fuzzer for ${seconds}s (log: $log)"
  if ! "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$root/fuzz/findings/${target}-" \
        "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    echo "${target}_fuzzer: FINDING (see $log and fuzz/findings/)"
    tail -n 60 "$log"
    status=1
  fi
  # libFuzzer's closing summary: "Done <runs> runs in <s> second(s)".
  grep -E "^Done [0-9]+ runs|stat::number_of_executed_units" "$log" | sed "s/^/  ${target}_fuzzer: /" || true
done
exit $status
