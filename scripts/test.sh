#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer (both replay the fuzz corpora), a brief run
# of every fuzz harness, then the Windows DLLs and their tests under Wine.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/scripts/deps.sh"
ensure_packages "${BUILD_PACKAGES[@]}"
ensure_browser_test

JOBS="$(nproc)"
echo "== build and test (release)"
configure_and_build "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$ROOT/build" --output-on-failure -j "$JOBS"

echo "== build and test (AddressSanitizer + UndefinedBehaviorSanitizer)"
configure_and_build "$ROOT/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DHALVORN_SANITIZE=ON
ctest --test-dir "$ROOT/build-sanitize" --output-on-failure -j "$JOBS"

echo "== fuzz harnesses with libFuzzer, briefly (4 s each, about 20 s in all)"
"$ROOT/scripts/fuzz.sh" 4

echo "== Windows DLLs (mingw-w64 cross build), tests under Wine"
ensure_packages "${WINDOWS_PACKAGES[@]}"
configure_and_build "$ROOT/build-windows" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake"
ctest --test-dir "$ROOT/build-windows" --output-on-failure -j "$JOBS"

echo "== all tests passed"
