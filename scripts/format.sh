#!/usr/bin/env bash
# Formats the project's C++ with clang-format and the repository's .clang-format.
#
#   scripts/format.sh                 rewrites every file that is off, in place
#   scripts/format.sh --check         changes nothing; names each place that is off and exits 1
#   scripts/format.sh [--check] DIR   the same over the files below DIR alone (the tests use it)
#
# The files are the tracked .cpp and .h of the project, less tests/fixtures/, whose files are
# test data (some planted wrong on purpose). Outside a git checkout, the same files are found by
# name. The formatting depends on clang-format's version: use Debian's (scripts/deps.sh).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
  local text="usage: scripts/format.sh [--check] [DIR]"
  if [ "$1" -eq 0 ]; then echo "$text"; else echo "$text" >&2; fi
  exit "$1"
}
CHECK=0
TREE=""
for arg in "$@"; do
  case "$arg" in
    -h|--help) usage 0 ;;
    --check) CHECK=1 ;;
    -*) echo "scripts/format.sh: unknown option '$arg'" >&2; usage 2 ;;
    *)
      [ -z "$TREE" ] || usage 2
      [ -d "$arg" ] || { echo "scripts/format.sh: no folder '$arg'" >&2; exit 2; }
      TREE="$(cd "$arg" && pwd)"
      ;;
  esac
done

. "$ROOT/scripts/deps.sh"
ensure_packages "${FORMAT_PACKAGES[@]}"

# cpp_files: the C++ files to format, one a line.
cpp_files() {
  if [ -n "$TREE" ]; then
    find "$TREE" -type f \( -name '*.cpp' -o -name '*.h' \) | sort
  elif git -C "$ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$ROOT" ls-files -- '*.cpp' '*.h' ':!:tests/fixtures/' | sed "s|^|$ROOT/|"
  else
    find "$ROOT" \( -path "$ROOT/build*" -o -path "$ROOT/out" -o -path "$ROOT/tests/fixtures" \
                    -o -name node_modules -o -path "$ROOT/.git" \) -prune \
      -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort
  fi
}

mapfile -t files < <(cpp_files)
if [ ${#files[@]} -eq 0 ]; then
  echo "scripts/format.sh: no C++ files found" >&2
  exit 2
fi
if [ "$CHECK" -eq 1 ]; then
  # --dry-run with -Werror names every place that would change and fails if there is one.
  if ! clang-format --style="file:$ROOT/.clang-format" --dry-run -Werror "${files[@]}"; then
    echo "scripts/format.sh: C++ files are off the format; run scripts/format.sh to fix them" >&2
    exit 1
  fi
  echo "C++: ${#files[@]} files formatted as .clang-format says"
else
  clang-format --style="file:$ROOT/.clang-format" -i "${files[@]}"
fi
