#!/bin/sh
# Sets up a fresh machine, builds the release program and runs the main job.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
# The main job needs no test ROMs: without them the tests are left out (one line says so).
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVORTHUNE_TESTS_WITHOUT_ROMS=SKIP \
    ${VORTHUNE_ROM:+-DVORTHUNE_ROM="$VORTHUNE_ROM"} >/dev/null
cmake --build build -j"$(nproc)"
exec sh scripts/main-job.sh
