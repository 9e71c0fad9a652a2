# Shared set-up of ./run and ./test: installs the Debian packages the build
# needs (as root through apt-get; otherwise names them), then configures and
# builds a Release build in build/. Sourced, not run.

tapvue_packages=(cmake python3 g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpng-dev zlib1g-dev
  libsdl2-dev unifont xvfb xdotool imagemagick clang libclang-rt-dev
  libcairo2-dev libevdev-dev poppler-utils fonts-unifont fonts-dejavu-core bash dash)

tapvue_missing_packages() {
  local missing=() p
  for p in "${tapvue_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  echo "${missing[@]:-}"
}

tapvue_install() {
  local missing
  missing=$(tapvue_missing_packages)
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "tapvue: installing the Debian packages $missing" >&2
    export DEBIAN_FRONTEND=noninteractive
    echo "tapvue: apt-get update" >&2
    apt-get update -qq >/dev/null
    # Its progress goes to standard error, one line a package.
    # shellcheck disable=SC2086
    apt-get install -y -q --no-install-recommends $missing 2>&1 |
      grep --line-buffered -E '^(Get|Setting up|Unpacking|E:)' >&2 || true
    missing=$(tapvue_missing_packages)
    if [ -n "$missing" ]; then
      echo "tapvue: still missing after apt-get: $missing" >&2
      return 1
    fi
  else
    echo "tapvue: missing Debian packages: $missing" >&2
    echo "tapvue: install them with: sudo apt-get install $missing" >&2
    return 1
  fi
}

# tapvue_build DIR [cmake options...]; TAPVUE_TARGETS limits what is built.
tapvue_build() {
  local dir=$1
  shift
  local jobs targets=()
  jobs=$(nproc 2>/dev/null || echo 2)
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  if [ -n "${TAPVUE_TARGETS:-}" ]; then
    # shellcheck disable=SC2206
    targets=(--target ${TAPVUE_TARGETS})
  fi
  cmake --build "$dir" -j "$jobs" "${targets[@]}"
}
