#!/usr/bin/env bash
# Builds everything and runs every test, through the CMake presets: the normal build, then the
# same tests under AddressSanitizer and UndefinedBehaviorSanitizer (both replay the fuzz
# corpora), a brief run of every fuzz harness, then the Windows DLLs and their tests under Wine.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/scripts/deps.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
ensure_browser_test

# The presets of CMakePresets.json: the same builds as by hand.
JOBS="$(nproc)"
cd "$ROOT"
for preset in default sanitize windows; do
  case "$preset" in
    default) echo "== build and test (release)" ;;
    sanitize) echo "== build and test (AddressSanitizer + UndefinedBehaviorSanitizer)" ;;
    windows) echo "== Windows DLLs (mingw-w64 cross build), tests under Wine" ;;
  esac
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel "$JOBS"
  ctest --preset "$preset" -j "$JOBS"
  if [ "$preset" = sanitize ]; then
    echo "== fuzz harnesses with libFuzzer, briefly (4 s each, about 20 s in all)"
    "$ROOT/scripts/fuzz.sh" 4
  fi
done

echo "== all tests passed"
