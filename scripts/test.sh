#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer.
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

echo "== all tests passed"
