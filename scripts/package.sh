#!/usr/bin/env bash
# Builds the two player packages into out/: halvorn-<version>-linux-x86_64.tar.gz from the
# native build and halvorn-<version>-windows-x64.zip from the Windows cross build, each through
# the workflow preset of its name (`package`, `package-windows`: configure, build without the
# tests, CPack). JOBS sets the number of parallel build jobs (default: all cores).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/scripts/deps.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${WINDOWS_BUILD_PACKAGES[@]}"

export CMAKE_BUILD_PARALLEL_LEVEL="${JOBS:-$(nproc)}"
cd "$ROOT"
rm -rf "$ROOT/out/cpack"
for preset in package package-windows; do
  echo "== building and packing (workflow preset $preset)"
  cmake --workflow --preset "$preset" >/dev/null
done
mv "$ROOT"/out/cpack/halvorn-* "$ROOT/out/"
rm -rf "$ROOT/out/cpack"
echo "== packages"
ls -l "$ROOT"/out/halvorn-*
