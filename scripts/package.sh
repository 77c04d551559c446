#!/usr/bin/env bash
# Builds the two player packages into out/: halvorn-<version>-linux-x86_64.tar.gz from the
# native build and halvorn-<version>-windows-x64.zip from the Windows cross build (presets
# `default` and `windows`). Only the two modules and the odds page are built, not the tests.
# JOBS sets the number of parallel build jobs (default: all cores).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/scripts/deps.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${WINDOWS_BUILD_PACKAGES[@]}"
ensure_odds_page

JOBS="${JOBS:-$(nproc)}"
cd "$ROOT"
for preset in default windows; do
  echo "== building (preset $preset)"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel "$JOBS" \
    --target Halvorn Add_strategy_Halvorn halvorn_odds_page
done
mkdir -p "$ROOT/out"
for dir in build build-windows; do
  cpack --config "$ROOT/$dir/CPackConfig.cmake" -B "$ROOT/out/cpack" >/dev/null
done
mv "$ROOT"/out/cpack/halvorn-* "$ROOT/out/"
# Each package holds the odds page beside the modules.
for package in "$ROOT"/out/halvorn-*.tar.gz "$ROOT"/out/halvorn-*.zip; do
  if ! cmake -E tar tf "$package" | grep -q '/halvorn-odds.html$'; then
    echo "$package holds no halvorn-odds.html" >&2
    exit 1
  fi
done
rm -rf "$ROOT/out/cpack"
echo "== packages"
ls -l "$ROOT"/out/halvorn-*
