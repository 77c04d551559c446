#!/usr/bin/env bash
# Formats and checks the project's code: the C++ with clang-format and the repository's
# .clang-format, the JavaScript with ESLint (web/eslint.config.mjs; ESLint is pinned among the
# npm packages of web/, installed by `cd web && npm ci`).
#
#   scripts/format.sh                 rewrites every C++ file that is off, in place, and lets
#                                     ESLint fix what it can; fails if ESLint finds more
#   scripts/format.sh --check         changes nothing; names each place that is off and exits 1
#   scripts/format.sh --cpp | --js    the C++ alone, or the JavaScript alone
#   scripts/format.sh [...] DIR       the files below DIR alone (the tests use it; for the
#                                     JavaScript, DIR must lie inside the repository)
#
# The files are the tracked .cpp and .h, and .js and .mjs, of the project, less tests/fixtures/,
# whose files are test data (some planted wrong on purpose, some the host's own). Outside a git
# checkout, the same files are found by name. The C++'s format depends on clang-format's
# version: use Debian's (scripts/deps.sh installs it).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
  local text="usage: scripts/format.sh [--check] [--cpp|--js] [DIR]"
  if [ "$1" -eq 0 ]; then echo "$text"; else echo "$text" >&2; fi
  exit "$1"
}
CHECK=0
CPP=1
JS=1
TREE=""
for arg in "$@"; do
  case "$arg" in
    -h|--help) usage 0 ;;
    --check) CHECK=1 ;;
    --cpp) JS=0 ;;
    --js) CPP=0 ;;
    -*) echo "scripts/format.sh: unknown option '$arg'" >&2; usage 2 ;;
    *)
      [ -z "$TREE" ] || usage 2
      [ -d "$arg" ] || { echo "scripts/format.sh: no folder '$arg'" >&2; exit 2; }
      TREE="$(cd "$arg" && pwd)"
      ;;
  esac
done
[ "$CPP" -eq 1 ] || [ "$JS" -eq 1 ] || usage 2

# files_named PATTERN...: the project's files whose names match one of the patterns (*.ext),
# one a line, with their full paths.
files_named() {
  local find_names=() sep=()
  for pattern in "$@"; do
    find_names+=("${sep[@]}" -name "$pattern")
    sep=(-o)
  done
  if [ -n "$TREE" ]; then
    find "$TREE" -name node_modules -prune -o -type f \( "${find_names[@]}" \) -print | sort
  elif git -C "$ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$ROOT" ls-files -- "$@" ':!:tests/fixtures/' | sed "s|^|$ROOT/|"
  else
    find "$ROOT" \( -path "$ROOT/build*" -o -path "$ROOT/out" -o -path "$ROOT/tests/fixtures" \
                    -o -name node_modules -o -path "$ROOT/.git" \) -prune \
      -o -type f \( "${find_names[@]}" \) -print | sort
  fi
}

status=0
if [ "$CPP" -eq 1 ]; then
  . "$ROOT/scripts/deps.sh"
  ensure_packages "${FORMAT_PACKAGES[@]}"
  mapfile -t files < <(files_named '*.cpp' '*.h')
  if [ ${#files[@]} -eq 0 ] && [ -z "$TREE" ]; then
    echo "scripts/format.sh: no C++ files found" >&2
    exit 2
  fi
  if [ ${#files[@]} -eq 0 ]; then
    :
  elif [ "$CHECK" -eq 1 ]; then
    # --dry-run with -Werror names every place that would change and fails if there is one.
    if clang-format --style="file:$ROOT/.clang-format" --dry-run -Werror "${files[@]}"; then
      echo "C++: ${#files[@]} files formatted as .clang-format says"
    else
      echo "scripts/format.sh: C++ files are off the format; run scripts/format.sh to fix them" >&2
      status=1
    fi
  else
    clang-format --style="file:$ROOT/.clang-format" -i "${files[@]}"
  fi
fi

if [ "$JS" -eq 1 ]; then
  ESLINT="$ROOT/web/node_modules/.bin/eslint"
  if [ ! -x "$ESLINT" ]; then
    echo "scripts/format.sh: ESLint is missing; install the npm packages of web/: (cd web && npm ci)" >&2
    exit 2
  fi
  mapfile -t files < <(files_named '*.js' '*.mjs')
  if [ ${#files[@]} -eq 0 ] && [ -z "$TREE" ]; then
    echo "scripts/format.sh: no JavaScript files found" >&2
    exit 2
  fi
  if [ ${#files[@]} -gt 0 ]; then
    # From the root, where the config's paths start. The files of a folder given are linted even
    # where the config leaves them out (the planted fixtures).
    eslint_args=(--config "$ROOT/web/eslint.config.mjs" --max-warnings 0)
    [ -z "$TREE" ] || eslint_args+=(--no-ignore)
    [ "$CHECK" -eq 1 ] || eslint_args+=(--fix)
    if (cd "$ROOT" && "$ESLINT" "${eslint_args[@]}" "${files[@]}"); then
      echo "JavaScript: ${#files[@]} files pass ESLint"
    else
      echo "scripts/format.sh: ESLint found faults in the JavaScript" >&2
      status=1
    fi
  fi
fi
exit "$status"
