#!/usr/bin/env bash
# Builds every fuzz harness with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (the preset `fuzz`, in build-fuzz/), then runs each for SECONDS
# (default 60) from its seed corpus and dictionary, and prints the executions and findings of
# each. The harnesses are those of fuzz/CMakeLists.txt, read from the list the build writes. New
# inputs go to build-fuzz/corpus/<name>/ (the seed corpus in fuzz/corpus/ stays as it is); a
# crashing input is written to build-fuzz/findings/<name>/. Exits non-zero when any harness
# found a fault in this run (inputs that earlier runs found stay there, but no longer count).
# FUZZ_JOBS sets the number of parallel build jobs (default 6).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_EACH="${1:-60}"
if ! [[ "$SECONDS_EACH" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS]   (a whole number of seconds per harness, from 1)" >&2
  exit 2
fi
. "$ROOT/scripts/deps.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

BUILD="$ROOT/build-fuzz"
cd "$ROOT"
echo "== build the fuzz harnesses (clang, libFuzzer, ASan + UBSan)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --parallel "${FUZZ_JOBS:-6}" >/dev/null
mapfile -t FUZZERS < "$BUILD/fuzz/harnesses.txt"

failed=0
summary=()
for name in "${FUZZERS[@]}"; do
  corpus="$BUILD/corpus/$name"
  findings="$BUILD/findings/$name"
  mkdir -p "$corpus" "$findings"
  log="$BUILD/$name.log"
  # Inputs found by earlier runs stay for reproducing them; only this run's count.
  started="$BUILD/$name.started"
  touch "$started"
  echo "== $name: ${SECONDS_EACH} s"
  status=0
  "$BUILD/bin/${name}_fuzzer" "$corpus" "$ROOT/fuzz/corpus/$name" \
    -dict="$ROOT/fuzz/$name.dict" -max_total_time="$SECONDS_EACH" -max_len=8192 \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$log" 2>&1 || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  found="$(find "$findings" -type f -newer "$started" | wc -l)"
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    echo "   FAULT FOUND (exit $status); input in $findings, log $log:"
    grep -E "ERROR|invariant broken|SUMMARY|terminate" "$log" | head -5 | sed 's/^/   /' || true
  fi
  summary+=("$(printf '%-11s %12s executions  %s findings' "$name" "${runs:-?}" "$found")")
done
echo "== executions and findings per harness (${SECONDS_EACH} s each)"
printf '%s\n' "${summary[@]}"
exit "$failed"
