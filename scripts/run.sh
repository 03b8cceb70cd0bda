#!/bin/sh
# Sets up a fresh machine, builds the release program and runs the main job.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release ${VORTHUNE_ROM:+-DVORTHUNE_ROM="$VORTHUNE_ROM"} >/dev/null
cmake --build build -j"$(nproc)"
exec sh scripts/main-job.sh
