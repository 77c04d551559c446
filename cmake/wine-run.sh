#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGS...]: runs a Windows program under Wine, headless and quiet,
# in the private Wine prefix PREFIX. The prefix is made on first use, once, even when several
# programs start together, and they all share one wineserver.
set -e
prefix="$(realpath -m "$1")"
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all
# No prompts to install Mono or Gecko: the programs need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$prefix"
(
  flock 9
  if [ ! -f "$prefix/.ready" ]; then
    wineboot --init >/dev/null 2>&1
    wineserver -w
    touch "$prefix/.ready"
  fi
  # One wineserver for the whole suite, kept up until a minute after its last program. Without
  # it each program that finds no server starts one, and the server of the program before lingers
  # a few seconds after it ends: a program that starts while that server shuts down cannot
  # connect to either and fails at once, with no output of its own. Starting the server while
  # one runs changes nothing (it exits with status 2). Wine's own background processes start
  # with the first program a server serves and live as long as the server: started here, on
  # nothing, they hold neither the lock nor a caller's output open (a test runner waits for the
  # end of its program's output).
  if wineserver -p60 9>&- </dev/null >/dev/null 2>&1; then
    wine cmd.exe /c exit 9>&- </dev/null >/dev/null 2>&1 || true
  fi
) 9>"$prefix.lock"
exec wine "$@"
