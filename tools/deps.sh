#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian's archive.
# Idempotent and quiet when everything is present.
set -euo pipefail
pkgs=(
  g++ cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libtermkey-dev libunibilium-dev
  libasound2-dev libfluidsynth-dev libpulse-dev timgm6mb-soundfont
  jackd2 libjack-jackd2-dev pulseaudio pulseaudio-utils
  libltc-dev libsndfile1-dev
  tmux python3-pyte python3-mido midicsv abcmidi sox
  man-db groff-base dpkg-dev file
  libsystemd-dev dbus rtkit polkitd
  qemu-system-x86 linux-image-amd64 busybox-static alsa-utils
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# Through env: sudo would drop the variable, and a package's question (jackd2
# asks about real-time priority) would then wait for an answer.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
