#!/usr/bin/env bash
# Builds and runs the tests of the CMake presets named, in the order given; without a name,
# all of them: the normal build, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer (both replay the fuzz corpora), the study and the installer's lock
# and concurrency tests under ThreadSanitizer, a brief run of every fuzz harness, then the
# Windows DLLs and their tests under Wine.
#
#   scripts/test.sh                   everything (what CI runs)
#   scripts/test.sh default           the native suite alone
#   scripts/test.sh default sanitize  the native suite, then again under the sanitizers
#
# Only the packages the chosen presets need are installed.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
ALL_PRESETS=(default sanitize tsan fuzz windows)

# usage STATUS: the usage, on standard error unless asked for, then exit with STATUS.
usage() {
  local text="usage: scripts/test.sh [PRESET...]   presets: ${ALL_PRESETS[*]} (default: all of them)"
  if [ "$1" -eq 0 ]; then echo "$text"; else echo "$text" >&2; fi
  exit "$1"
}
if [ $# -eq 0 ]; then
  PRESETS=("${ALL_PRESETS[@]}")
else
  PRESETS=()
  for preset in "$@"; do
    case "$preset" in
      -h|--help) usage 0 ;;
      default|sanitize|tsan|fuzz|windows) PRESETS+=("$preset") ;;
      *) echo "scripts/test.sh: unknown preset '$preset'" >&2; usage 2 ;;
    esac
  done
fi

. "$ROOT/scripts/deps.sh"
needed=("${BUILD_PACKAGES[@]}")
for preset in "${PRESETS[@]}"; do
  case "$preset" in
    windows) needed+=("${WINDOWS_PACKAGES[@]}") ;;
    fuzz) needed+=("${FUZZ_PACKAGES[@]}") ;;
  esac
done
ensure_packages "${needed[@]}"
# The browser test runs in the native builds.
for preset in "${PRESETS[@]}"; do
  if [ "$preset" = default ] || [ "$preset" = sanitize ]; then
    ensure_browser_test
    break
  fi
done

# The presets of CMakePresets.json: the same builds as by hand.
JOBS="$(nproc)"
cd "$ROOT"
for preset in "${PRESETS[@]}"; do
  case "$preset" in
    default) echo "== build and test (release)" ;;
    sanitize) echo "== build and test (AddressSanitizer + UndefinedBehaviorSanitizer)" ;;
    tsan) echo "== the study and the installer's lock under ThreadSanitizer" ;;
    fuzz)
      echo "== fuzz harnesses with libFuzzer, briefly (4 s each)"
      "$ROOT/scripts/fuzz.sh" 4
      continue
      ;;
    windows) echo "== Windows DLLs (mingw-w64 cross build), tests under Wine" ;;
  esac
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel "$JOBS"
  ctest --preset "$preset" -j "$JOBS"
done

echo "== all tests passed (${PRESETS[*]})"
