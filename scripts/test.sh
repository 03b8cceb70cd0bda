#!/bin/sh
# Sets up a fresh machine, builds the release and sanitizer configurations
# and runs every test. Fails when any build or test fails.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
jobs="$(nproc)"

# The release build also translates the demo cartridge and a few test ROMs
# into runners of their own and runs them against the interpreter.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVORTHUNE_TRANSLATED_RUNS=ON -DVORTHUNE_TESTS_WITHOUT_ROMS=STOP >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# Unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTHUNE_SANITIZE=ON -DVORTHUNE_TESTS_WITHOUT_ROMS=STOP >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j"$jobs" -L unit
