# Sourced by the scripts: ensure_packages PKG... installs missing Debian packages when run as
# root, and otherwise stops with the exact command to run.
ensure_packages() {
  local missing=()
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

BUILD_PACKAGES=(cmake ninja-build g++ make libgtest-dev libgmock-dev googletest
                libbenchmark-dev nlohmann-json3-dev)
# The format check of the C++ (scripts/format.sh, run by the test suite too).
FORMAT_PACKAGES=(clang-format)
BUILD_PACKAGES+=("${FORMAT_PACKAGES[@]}")
# The fuzz harnesses: clang with libFuzzer and the sanitizer runtimes.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# The Windows cross build: the compiler and GoogleTest's sources; Wine only runs the tests.
WINDOWS_BUILD_PACKAGES=(g++-mingw-w64-x86-64-posix googletest)
WINDOWS_PACKAGES=("${WINDOWS_BUILD_PACKAGES[@]}" wine wine64)

# The odds page: emscripten compiles the odds engine into it, and Node joins the page's modules
# and inlines the chart library, both pinned in analysis/page/package-lock.json.
ODDS_PAGE_PACKAGES=(emscripten nodejs)
ensure_npm() {
  command -v npm >/dev/null || ensure_packages npm
}
ensure_odds_page() {
  ensure_packages "${ODDS_PAGE_PACKAGES[@]}"
  ensure_npm
  (cd "$ROOT/analysis/page" && npm ci --no-audit --no-fund --loglevel=error)
}

# The browser tests of the installed host page and of the odds page: Debian's Chromium, the
# DejaVu fonts (the tests show the browser these alone, the widest common font), the tests' own
# npm packages (web/package-lock.json), and what the odds page is built with.
BROWSER_TEST_PACKAGES=(chromium fonts-dejavu-core)
ensure_browser_test() {
  ensure_packages "${BROWSER_TEST_PACKAGES[@]}"
  ensure_odds_page
  (cd "$ROOT/web" && npm ci --no-audit --no-fund --loglevel=error)
}
