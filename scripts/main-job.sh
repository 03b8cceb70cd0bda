#!/bin/sh
# The main job: run the cartridge this build was made for (the game image when one was
# given to the build, else our demo cartridge) headless for ten seconds of play, and
# write its last picture as a screenshot.
set -e
cd "$(dirname "$0")/.."
rom="${VORTHUNE_ROM:-build/cartridges/demo.nes}"
shot="build/main-job.png"
build/vorthune "$rom" --headless --frames 600 --screenshot "$shot"
echo "screenshot: $shot"
