#!/usr/bin/env bash
# Installs the Debian packages Quillmoth needs to build, run and test, skipping what is already there.
# With `sanitize` it adds what `make sanitize` needs beyond that (clang 22 for RealtimeSanitizer).
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config make
  clang-14 libclang-rt-14-dev clang-format-14 clang-tidy-14
  libsdl2-dev libvulkan-dev mesa-vulkan-drivers libgl-dev libimgui-dev
  librtaudio-dev libasound2-dev librtmidi-dev libjack-jackd2-dev libsndfile1-dev libtomlplusplus-dev nlohmann-json3-dev libboost-dev libssl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev fonts-dejavu-core
  xvfb xauth xdotool x11-xserver-utils imagemagick
  x11-utils
  python3-xlib
  jackd2 pulseaudio pulseaudio-utils sox python3-mido python3-rtmidi python3-numpy
)
if [ "${1:-}" = "sanitize" ]; then
  # clang-22 comes from bookworm-security; llvm-14 brings the symbolizer that names the reports' frames.
  PACKAGES+=(clang-22 libclang-rt-22-dev llvm-14)
fi

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  SUDO=(sudo)
fi
"${SUDO[@]}" apt-get update
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
  -o DPkg::Lock::Timeout=600 "${missing[@]}"
