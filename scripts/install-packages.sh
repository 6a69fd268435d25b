#!/usr/bin/env bash
# Installs the Debian binary packages the build and the tests need.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  cmake ninja-build pkgconf make patch xz-utils bzip2 zip unzip dpkg-dev
  nasm   # FFmpeg's assembly
  wine64 xvfb xauth
  pulseaudio pulseaudio-utils
  googletest tcl
  sox lame flac vorbis-tools opus-tools ffmpeg wavpack
  fluidsynth fluid-soundfont-gm fluidr3mono-gm-soundfont musescore-general-soundfont-small
  openmpt123
  python3 openssl
  g++ libavcodec-dev libavformat-dev   # the native side of the decode benchmark
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
