#!/usr/bin/env bash
# Installs the Debian packages Tavrel needs to build and run (run.sh); with --tests also what only the
# tests, benchmarks and the screen-reader check need (test.sh). Idempotent: does nothing when all
# packages are present.
#
#   install-deps.sh [--tests]          install what is missing (as root, or through sudo)
#   install-deps.sh --list [--tests]   print the packages, one a line; installs nothing
#
# The packages of --tests include mail servers, a sound server and other daemons. They are installed so
# that no system service starts or stays enabled: a policy-rc.d denies every start during that install
# (unless the system has its own), and each service, socket or timer the install added is then stopped
# and disabled. Services that were there before are left as they were. No installed package is ever
# removed (an install that would remove one, e.g. another mail server, stops with apt's message).
set -euo pipefail

RUNTIME=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # Qt 6 and its Japanese translations
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev libxkbcommon-dev
  # libraries
  libsqlite3-dev libgmime-3.0-dev libonig-dev libarchive-dev libspeechd-dev libsodium-dev
  libcanberra-dev sound-theme-freedesktop
  # speech server and voice for the speech module
  speech-dispatcher speech-dispatcher-espeak-ng
  # readings of Japanese text (IME bridge, speech): MeCab with the IPA dictionary, its tool that builds
  # Tavrel's word dictionary, and the kanji dictionary for a lone kanji
  libmecab-dev mecab-ipadic-utf8 mecab-ipadic mecab-utils kanjidic
  # Japanese fonts for the font substitution table
  fonts-ipafont-gothic fonts-ipafont-mincho fonts-noto-cjk
  # desktop entries, MIME type and icons of the installation; default mail handler; the accessibility
  # bus through which a screen reader reads Tavrel's windows
  desktop-file-utils shared-mime-info xdg-utils at-spi2-core
)

TESTS=(
  # test framework and the format check
  googletest libgtest-dev libgmock-dev clang-format
  # private mail servers of the server tests, their certificates, the send benchmark's client
  dovecot-pop3d exim4-daemon-light openssl python3
  # the benchmarks' peers (receive, list search) and the counter of their sync calls
  fetchmail getmail6 neomutt strace
  # windows under Xvfb, private buses, the print test's PDF reader
  xvfb dbus-daemon poppler-utils
  # a private PulseAudio and its recorder for the speech tests
  pulseaudio pulseaudio-utils
  # the screen-reader check: Orca beside Tavrel, its accessibility client, a window manager, key input,
  # and the locale sources it compiles a private ja_JP.UTF-8 from (the system's locale setup stays)
  orca python3-pyatspi openbox xdotool locales
)

list=0
tests=0
for arg in "$@"; do
  case "$arg" in
    --list) list=1 ;;
    --tests) tests=1 ;;
    *)
      echo "usage: $0 [--list] [--tests]" >&2
      exit 2
      ;;
  esac
done

if [ $list -eq 1 ]; then
  printf '%s\n' "${RUNTIME[@]}"
  [ $tests -eq 0 ] || printf '%s\n' "${TESTS[@]}"
  exit 0
fi

missingOf() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

mapfile -t missingRuntime < <(missingOf "${RUNTIME[@]}")
missingTests=()
[ $tests -eq 0 ] || mapfile -t missingTests < <(missingOf "${TESTS[@]}")
[ ${#missingRuntime[@]} -eq 0 ] && [ ${#missingTests[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then
    exec sudo -- "$0" "$@"
  fi
  echo "Installing Debian packages needs root: run this as root (su -) or install sudo. Missing:" >&2
  printf '  %s\n' "${missingRuntime[@]}" "${missingTests[@]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
aptInstall() { apt-get install -y -qq --no-install-recommends --no-remove "$@"; }

[ ${#missingRuntime[@]} -eq 0 ] || aptInstall "${missingRuntime[@]}"
[ ${#missingTests[@]} -gt 0 ] || exit 0

# System (and global user) units and init scripts, one a line.
units() {
  local d
  for d in /usr/lib/systemd/system /lib/systemd/system; do
    [ -d "$d" ] && find "$d" -maxdepth 1 -type f \( -name '*.service' -o -name '*.socket' -o -name '*.timer' \
      -o -name '*.path' \) -printf 'system %f\n'
  done
  for d in /usr/lib/systemd/user /lib/systemd/user; do
    [ -d "$d" ] && find "$d" -maxdepth 1 -type f \( -name '*.service' -o -name '*.socket' \) -printf 'user %f\n'
  done
  [ -d /etc/init.d ] && find /etc/init.d -maxdepth 1 -type f -perm -u+x -printf 'init %f\n'
  true
}

before=$(mktemp)
policy=/usr/sbin/policy-rc.d
ownPolicy=0
cleanup() {
  [ $ownPolicy -eq 0 ] || rm -f "$policy"
  rm -f "$before"
}
trap cleanup EXIT
units | sort -u >"$before"
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# Written by Tavrel'"'"'s install-deps.sh while it installs the tests'"'"' packages.\nexit 101\n' >"$policy"
  chmod 755 "$policy"
  ownPolicy=1
fi

aptInstall "${missingTests[@]}"

systemdRuns=0
[ -d /run/systemd/system ] && systemdRuns=1
while read -r kind name; do
  case "$kind" in
    system)
      if [ $systemdRuns -eq 1 ]; then
        systemctl disable --now "$name" >/dev/null 2>&1 || true
      elif command -v deb-systemd-helper >/dev/null; then
        deb-systemd-helper disable "$name" >/dev/null 2>&1 || true
      fi
      ;;
    user)
      if command -v systemctl >/dev/null; then
        systemctl --global disable "$name" >/dev/null 2>&1 || true
      elif command -v deb-systemd-helper >/dev/null; then
        deb-systemd-helper --user disable "$name" >/dev/null 2>&1 || true
      fi
      ;;
    init)
      update-rc.d "$name" disable >/dev/null 2>&1 || true
      if [ $systemdRuns -eq 1 ]; then
        systemctl disable --now "$name" >/dev/null 2>&1 || true
      elif [ $ownPolicy -eq 0 ] && "/etc/init.d/$name" status >/dev/null 2>&1; then
        "/etc/init.d/$name" stop >/dev/null 2>&1 || true
      fi
      ;;
  esac
  echo "install-deps: $kind service $name left disabled"
done < <(comm -13 "$before" <(units | sort -u))
