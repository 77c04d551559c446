#!/usr/bin/env bash
# The whole demo on the stand-in host: builds, installs the strategy into a copy of sample
# host files, asks the strategy module for the success percentage and the best base unit of an
# example table, and plays one short live run on the simulated table (real pauses, seeded); it
# ends with the path of the odds page it built.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/scripts/deps.sh"
ensure_packages "${BUILD_PACKAGES[@]}"
ensure_odds_page
echo "== building what the demo runs (preset default): rotamor-sim, the modules it loads, the odds page"
# Only these targets: the tests and the fuzz replays are the test command's.
targets=(rotamor-sim)
(cd "$ROOT" && cmake --preset default >/dev/null)
if grep -q '^HALVORN_ODDS_PAGE_BUILT:INTERNAL=ON' "$ROOT/build/CMakeCache.txt"; then
  targets+=(halvorn_odds_page)
fi
(cd "$ROOT" && cmake --build --preset default --parallel --target "${targets[@]}")
SIM="$ROOT/build/bin/rotamor-sim"
DEMO="$ROOT/build/demo"
rm -rf "$DEMO"
mkdir -p "$DEMO"

echo
echo "== installing the strategy into a copy of sample host files"
cp -r "$ROOT/tests/fixtures/host" "$DEMO/host"
"$SIM" install "$DEMO/host"
echo "the edited host files are in $DEMO/host"

echo
echo "== success percentage: base unit 0.5, balance 200, goal 50, loss limit 150"
"$SIM" percentage 0.5 200 50 150

echo
echo "== optimal base unit among the table's candidates, same table"
"$SIM" optimal 200 50 150 --casino "Demo Casino" --table "European Roulette" --currency EUR

echo
echo "== one live run on the simulated table (seed 1): base unit 0.1, balance 100, goal 5"
"$SIM" play --casino "Demo Casino" --table "European Roulette" --currency EUR \
  --base-unit 0.1 --balance 100 --goal 5 --max-loss 50 \
  --rule "Go against" --progression Martingale --live-stats yes \
  --seed 1 --trace "$DEMO/trace.jsonl" --data "$DEMO/data"
echo "trace: $DEMO/trace.jsonl"
echo "open the chart in a browser: file://$DEMO/data/live_stats.svg"

echo
echo "== the run's record against the exact odds: its run record, balance series and trace"
"$SIM" check "$DEMO/data/runs.jsonl" "$DEMO/data/series.jsonl" "$DEMO/trace.jsonl" \
  --base-unit 0.1 --balance 100 --goal 5 --max-loss 50

echo
echo "== the odds page: the exact odds of your settings, offline in any browser"
PAGE="$ROOT/build/halvorn-odds.html"
[ -f "$PAGE" ] || { echo "the odds page was not built (see the warning of the build)" >&2; exit 1; }
echo "$PAGE"
