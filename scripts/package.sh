#!/usr/bin/env bash
# Builds the two player packages into out/: halvorn-<version>-linux-x86_64.tar.gz from the
# native build and halvorn-<version>-windows-x64.zip from the Windows cross build, each through
# the workflow preset of its name (`package`, `package-windows`: configure, build the modules and
# the odds page without the tests, CPack). JOBS sets the number of parallel build jobs (default:
# all cores).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/scripts/deps.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${WINDOWS_BUILD_PACKAGES[@]}"
ensure_odds_page

export CMAKE_BUILD_PARALLEL_LEVEL="${JOBS:-$(nproc)}"
cd "$ROOT"
rm -rf "$ROOT/out/cpack"
for preset in package package-windows; do
  echo "== building and packing (workflow preset $preset)"
  cmake --workflow --preset "$preset" >/dev/null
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
