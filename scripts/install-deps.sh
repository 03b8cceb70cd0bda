#!/bin/sh
# Installs the Debian packages the build, the tests and the window need.
# Skips what is already there; uses sudo when not root.
set -e
packages="build-essential cmake pkg-config googletest libgtest-dev libbenchmark-dev
zlib1g-dev python3 libsdl2-dev libimgui-dev libcjson-dev librcheevos-dev libstb-dev cc65
xvfb xauth libxtst6 openbox libgl1-mesa-dri fonts-lato fonts-noto-core curl zenity
libfreetype-dev libharfbuzz-dev fonts-noto-color-emoji time clang libclang-rt-dev"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ]; then
    SUDO=""
elif command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
else
    echo "install-deps: need root or sudo to install:$missing" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
