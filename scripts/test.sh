#!/bin/sh
# Sets up a fresh machine, builds the release, fuzz and sanitizer configurations
# and runs every test. Fails when any build or test fails; a test that runs
# past ten minutes is stopped and counts as failed.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
jobs="$(nproc)"

# The release build also translates the demo cartridge and a few test ROMs
# into runners of their own and runs them against the interpreter.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVORTHUNE_TRANSLATED_RUNS=ON -DVORTHUNE_TESTS_WITHOUT_ROMS=STOP >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure --timeout 600 -j"$jobs"

# The libFuzzer targets, built with clang in a folder of their own, each run for a
# few seconds over its seed inputs: a target that no longer builds, or an input
# that crashes or hangs it, fails the test command.
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTHUNE_FUZZ=ON -DVORTHUNE_TESTS=OFF \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j"$jobs" --target vorthune_fuzz
ctest --test-dir build-fuzz --output-on-failure -j"$jobs" -L fuzz

# Unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTHUNE_SANITIZE=ON -DVORTHUNE_TESTS_WITHOUT_ROMS=STOP >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure --timeout 600 -j"$jobs" -L unit
