#!/usr/bin/env bash
# The study as a process: the same output for any number of threads, the runs' CSV file (and
# what a write error leaves of it), a
# study of 10^7 runs in 256 MiB of address space, and an interrupt that ends a study with the
# summary of the runs done.
#
# usage: study_process_test.sh ROTAMOR_SIM CASE [RUNS [LIMIT_KIB]]
#   CASE: threads | memory | interrupt. RUNS, LIMIT_KIB: the memory case's runs (default 10^7)
#   and its limit of address space (default 256 MiB; "none" under the sanitizers, whose shadow
#   memory needs terabytes of address space).
set -euo pipefail

sim=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
case_name=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The count of `outcome` in the CSV file `file`.
csv_count() { awk -F, -v o="$2" 'NR > 1 && $3 == o { n++ } END { print n + 0 }' "$1"; }

case $case_name in
threads)
  common=(study --runs 3000 --seed 41 --progression Fibonacci --rule FTW --table-limit 2)
  for jobs in 1 3 16; do
    "$sim" "${common[@]}" --jobs "$jobs" --runs-out "runs_$jobs.csv" >"out_$jobs.txt" ||
      fail "--jobs $jobs exited $?"
    "$sim" "${common[@]}" --jobs "$jobs" --json >"out_$jobs.json" || fail "--jobs $jobs --json"
  done
  for jobs in 3 16; do
    cmp -s out_1.txt "out_$jobs.txt" || fail "--jobs $jobs prints other text: $(diff out_1.txt "out_$jobs.txt")"
    cmp -s out_1.json "out_$jobs.json" || fail "--jobs $jobs prints other JSON"
    cmp -s runs_1.csv "runs_$jobs.csv" || fail "--jobs $jobs writes other runs"
  done
  grep -q "^runs: 3000, seeds 41 to 3040$" out_1.txt || fail "no run line: $(cat out_1.txt)"
  # The CSV: the header, then run i with seed 41 + i, in order, and counts that are the
  # summary's.
  [ "$(head -n 1 runs_1.csv)" = "index,seed,outcome,spins,total_staked,final_balance,largest_stake,lowest_balance" ] ||
    fail "header: $(head -n 1 runs_1.csv)"
  [ "$(wc -l <runs_1.csv)" -eq 3001 ] || fail "$(wc -l <runs_1.csv) lines"
  awk -F, 'NR > 1 && ($1 != NR - 2 || $2 != NR + 39 || NF != 8) { print "line " NR ": " $0; exit 1 }' \
    runs_1.csv || fail "a line out of order or of the wrong shape"
  awk -F, 'NR > 1 && !($5 ~ /^[0-9]+\.[0-9][0-9]$/ && $6 ~ /^[0-9]+\.[0-9][0-9]$/ &&
                       $7 + 0 <= $5 + 0 && $8 + 0 <= 100) { print "line " NR ": " $0; exit 1 }' \
    runs_1.csv || fail "amounts that are not to the cent or do not fit together"
  for outcome in Won Lost "Table Limit" Tied; do
    expected=$(sed -n "s/^$outcome  *\([0-9]*\) .*/\1/p" out_1.txt)
    [ "$(csv_count runs_1.csv "$outcome")" = "$expected" ] ||
      fail "$outcome: $(csv_count runs_1.csv "$outcome") in the CSV, $expected in the summary"
  done
  [ "$(csv_count runs_1.csv "Table Limit")" -gt 0 ] || fail "the limit of 2 ends no run"
  # Run i is the run that play --seed S+i plays with the same options: its outcome, spins and
  # final balance. play takes the module's real pauses, so these runs end after one spin: a win
  # reaches the goal of 1, a loss leaves too little above the loss line for the next stake. Each
  # run replayed ended otherwise than the runs before and after it, so a seed one off fails.
  short=(--goal 1 --max-loss 3 --progression Martingale)
  "$sim" study --runs 40 --seed 900 --jobs 3 "${short[@]}" --runs-out short.csv >/dev/null ||
    fail "the short study exited $?"
  for outcome in Won Lost; do
    awk -F, -v o="$outcome" 'NR > 1 { line[NR] = $0; end[NR] = $3 }
      END { for (i = 3; i < NR; ++i) if (end[i] == o && end[i - 1] != o && end[i + 1] != o) {
              print line[i]; exit } }' short.csv >picked.csv
    [ -s picked.csv ] || fail "no short run ended $outcome"
    IFS=, read -r index seed end spins staked final largest lowest <picked.csv
    "$sim" play --seed "$seed" "${short[@]}" --data "play_$seed" >play.txt 2>/dev/null ||
      fail "play --seed $seed exited $?"
    grep -q "^run over: $end$" play.txt && grep -q "^spins: $spins$" play.txt &&
      grep -q "^final balance: tracked [0-9.]*, table $final$" play.txt ||
      fail "run $index (seed $seed: $end, $spins spins, $final) replayed as: $(tail -n 6 play.txt)"
  done
  # The file is new: an existing one, or a link, is refused before any run.
  status=0
  "$sim" "${common[@]}" --runs-out runs_1.csv >/dev/null 2>err.txt || status=$?
  [ "$status" -eq 2 ] || fail "an existing --runs-out file: exit $status"
  grep -q "cannot create the file" err.txt || fail "$(cat err.txt)"
  ln -s elsewhere.csv link.csv
  status=0
  "$sim" "${common[@]}" --runs-out link.csv >/dev/null 2>err.txt || status=$?
  [ "$status" -eq 2 ] && [ ! -e elsewhere.csv ] || fail "a link as --runs-out: exit $status"
  status=0
  "$sim" "${common[@]}" --runs-out "" >/dev/null 2>err.txt || status=$?
  [ "$status" -eq 2 ] && grep -q -- "--runs-out needs a file name" err.txt ||
    fail "an empty --runs-out: exit $status, $(cat err.txt)"
  # A runs file that can no longer grow (a file size limit stands in for a full disk) stops the
  # study: the summary of the runs played, and the file cut back to its last whole line, which
  # the message counts. On one thread the failed write is seen before the next runs are taken;
  # on many, a thread the system holds back can leave the others time to play every run before
  # the write that fails, and the summary then rightly covers them all.
  status=0
  (trap '' XFSZ && ulimit -f 16 && exec "$sim" "${common[@]}" --jobs 1 --json --runs-out full.csv) \
    >full.json 2>err.txt || status=$?
  [ "$status" -eq 1 ] || fail "a runs file that cannot grow: exit $status, $(cat err.txt)"
  written=$(sed -n 's/.*the file holds the first \([0-9]*\) runs, each on a whole line$/\1/p' err.txt)
  [ -n "$written" ] || fail "no count of the runs written: $(cat err.txt)"
  [ "$(wc -l <full.csv)" -eq $((written + 1)) ] || fail "$(wc -l <full.csv) lines for $written runs"
  [ "$(tail -c 1 full.csv | od -An -c | tr -d ' ')" = '\n' ] || fail "the last line is cut off"
  grep -q '"interrupted":true' full.json || fail "no summary of the runs so far: $(head -c 200 full.json)"
  # A chart that could not be written is refused before the runs, and before their file.
  mkdir folder
  for chart in folder runs_1.csv/finals.svg; do
    status=0
    "$sim" "${common[@]}" --chart "$chart" --runs-out new.csv >out.txt 2>err.txt || status=$?
    [ "$status" -eq 2 ] || fail "--chart $chart: exit $status"
    grep -q -- "--chart $chart" err.txt || fail "--chart $chart: $(cat err.txt)"
    [ ! -e new.csv ] && [ ! -s out.txt ] || fail "--chart $chart: written before the refusal"
  done
  ;;

memory)
  runs=${3:-10000000}
  limit_kib=${4:-$((256 * 1024))}
  # Four threads: each thread of glibc's allocator may reserve an arena of 64 MiB of address
  # space, which the limit counts although little of it is used.
  (if [ "$limit_kib" != none ]; then ulimit -v "$limit_kib"; fi &&
    exec "$sim" study --runs "$runs" --jobs 4 --json) >out.json ||
    fail "a study of $runs runs under a limit of $limit_kib KiB exited $?"
  grep -q "\"runs\":$runs," out.json || fail "$(head -c 300 out.json)"
  ;;

interrupt)
  "$sim" study --runs 1000000000 --jobs 2 --runs-out runs.csv >out.txt 2>err.txt &
  pid=$!
  # Once runs are written, the study is under way: interrupt it.
  until [ "$(wc -l 2>/dev/null <runs.csv || echo 0)" -gt 1000 ]; do
    kill -0 "$pid" 2>/dev/null || fail "the study ended by itself: $(cat err.txt)"
  done
  kill -INT "$pid"
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq 130 ] || fail "exit $status after the interrupt: $(cat err.txt)"
  done_runs=$(sed -n 's/^interrupted: the summary covers the first \([0-9]*\) of the 1000000000 runs planned$/\1/p' out.txt)
  [ -n "$done_runs" ] || fail "no interrupted line: $(cat out.txt)"
  [ "$done_runs" -ge 1000 ] || fail "only $done_runs runs"
  grep -q "^runs: $done_runs, seeds 1 to $done_runs$" out.txt || fail "$(cat out.txt)"
  grep -q "runs ended with an error: 0" out.txt || fail "$(cat out.txt)"
  # Every run the summary covers is in the file, and no other.
  [ "$(wc -l <runs.csv)" -eq $((done_runs + 1)) ] ||
    fail "$(wc -l <runs.csv) lines for $done_runs runs"
  [ "$(tail -n 1 runs.csv | cut -d, -f1)" -eq $((done_runs - 1)) ] || fail "last: $(tail -n 1 runs.csv)"
  won=$(sed -n 's/^Won  *\([0-9]*\) .*/\1/p' out.txt)
  [ "$(csv_count runs.csv Won)" = "$won" ] || fail "Won: $(csv_count runs.csv Won) in the file, $won printed"
  ;;

*)
  fail "unknown case $case_name"
  ;;
esac
echo "ok: $case_name"
