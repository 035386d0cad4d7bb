#!/usr/bin/env bash
# Installs every Debian package Tavrel needs to build, run and test (with --tests also those only the
# tests need). Idempotent: does nothing when all packages are present.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # Qt 6
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libqt6svg6-dev qt6-l10n-tools qt6-translations-l10n
  libgl-dev libxkbcommon-dev
  # libraries
  libsqlite3-dev libgmime-3.0-dev libonig-dev libarchive-dev libspeechd-dev libsodium-dev
  libcanberra-dev sound-theme-freedesktop
  # speech server and voice for the speech module (tests use a recording double)
  speech-dispatcher speech-dispatcher-espeak-ng
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev clang-format
  # Japanese fonts for the font substitution table
  fonts-ipafont-gothic fonts-ipafont-mincho fonts-noto-cjk
  # test servers and helpers
  dovecot-pop3d exim4-daemon-light openssl python3 xvfb dbus-daemon poppler-utils
  # readings of Japanese text (IME bridge)
  libmecab-dev mecab-ipadic-utf8
  # desktop entries, MIME type and icons of the installation
  desktop-file-utils shared-mime-info
  # desktop integration (default mail handler)
  xdg-utils
  # the accessibility bus and its Python client for the screen-reader check
  at-spi2-core python3-pyatspi
  # the screen reader beside Tavrel, a window manager and key input for the check that drives both
  orca openbox xdotool
)

# Only with --tests (test.sh): a PulseAudio and its recorder for the speech tests, which start a private
# one (never installed for run.sh: on a PipeWire desktop a second sound server is not wanted), and the
# mail programs the benchmarks measure Tavrel against, with strace that counts their sync calls.
if [ "${1:-}" = "--tests" ]; then
  PACKAGES+=(pulseaudio pulseaudio-utils fetchmail getmail6 neomutt strace)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
