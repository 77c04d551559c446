#!/usr/bin/env bash
# Builds the modules and the stand-in host, then asks the strategy module for the success
# percentage and the optimal base unit of an example table.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/scripts/deps.sh"
ensure_packages "${BUILD_PACKAGES[@]}"
configure_and_build "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
BIN="$ROOT/build/bin"
"$BIN/rotamor-sim" percentage --base-unit 0.5 --balance 200 --goal 50 --max-loss 150
"$BIN/rotamor-sim" optimal --casino "Demo Casino" --table "Demo Table" --currency EUR \
  --balance 200 --goal 50 --max-loss 150
