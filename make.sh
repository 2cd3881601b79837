#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   ./make.sh run     install what is missing, build, start the editor
#   ./make.sh test    install what is missing, build, run every test
#   ./make.sh setup | build | test-asan | test-tsan | bench
#   ./make.sh install [PREFIX] | uninstall [PREFIX] | package
set -euo pipefail
cd "$(dirname "$0")"

RUNTIME_PKGS=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-qpa-plugins libsdl2-dev
  libavcodec-dev libavformat-dev libswscale-dev libswresample-dev libavutil-dev zlib1g-dev
  fonts-ipafont-gothic fonts-noto-cjk googletest libgtest-dev)
TEST_PKGS=(ffmpeg xvfb xauth xdotool imagemagick gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-plugins-base)

PACKAGE_PKGS=(dpkg-dev lintian desktop-file-utils)

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir"
}

run_tests() {
  local dir=$1
  (cd "$dir" && ctest --output-on-failure -j "$(nproc)" --timeout 600)
}

case "${1:-run}" in
  setup) install_missing "${RUNTIME_PKGS[@]}" "${TEST_PKGS[@]}" ;;
  build) install_missing "${RUNTIME_PKGS[@]}"; build build ;;
  run)
    install_missing "${RUNTIME_PKGS[@]}"
    build build
    exec tools/launch.sh build ;;
  test)
    install_missing "${RUNTIME_PKGS[@]}" "${TEST_PKGS[@]}"
    build build
    run_tests build ;;
  test-asan)
    install_missing "${RUNTIME_PKGS[@]}" "${TEST_PKGS[@]}"
    build build-asan -DZK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    ASAN_OPTIONS=detect_leaks=0 run_tests build-asan ;;
  test-tsan)
    # Only the programs of the test folders where threads meet the window
    # thread: playback, and the window layer's own.
    install_missing "${RUNTIME_PKGS[@]}" "${TEST_PKGS[@]}"
    tsan_tests=()
    for d in tests/playback*/ tests/platform_ui/; do tsan_tests+=("test_$(basename "$d")"); done
    cmake -S . -B build-tsan -G Ninja -DZK_TSAN=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
    ninja -C build-tsan "${tsan_tests[@]}"
    # FFmpeg's libraries are not instrumented: the file says what that hides and why.
    supp="$PWD/tests/support/tsan_suppressions.txt"
    for t in "${tsan_tests[@]}"; do
      TSAN_OPTIONS="halt_on_error=1 suppressions=$supp" "build-tsan/tests/$t" || exit 1
    done ;;
  install)
    install_missing "${RUNTIME_PKGS[@]}"
    build build "-DCMAKE_INSTALL_PREFIX=${2:-/usr/local}"
    cmake --install build ;;
  uninstall)
    cmake -S . -B build -G Ninja "-DCMAKE_INSTALL_PREFIX=${2:-/usr/local}" >/dev/null
    ninja -C build uninstall ;;
  package)
    # A .deb, checked as Debian checks its own: desktop-file-validate and lintian (errors fail).
    install_missing "${RUNTIME_PKGS[@]}" "${PACKAGE_PKGS[@]}"
    build build
    (cd build && cpack -G DEB >/dev/null)
    deb=$(ls build/zelkamedit_*.deb)
    desktop-file-validate packaging/zelkamedit.desktop
    lintian --fail-on error "$deb"
    echo "$deb" ;;
  bench)
    install_missing "${RUNTIME_PKGS[@]}" "${TEST_PKGS[@]}"
    build build
    tools/bench.sh build ;;
  *) echo "usage: $0 [run|test|test-asan|test-tsan|bench|setup|build|install|uninstall|package]" >&2; exit 2 ;;
esac
