#!/bin/sh
# The main job: play the cartridge this build was made for (the game image when one was
# given to the build, else our demo cartridge). With a display it opens the game window;
# without one it runs ten seconds of play headless and writes the last picture.
set -e
cd "$(dirname "$0")/.."
rom="${VORTHUNE_ROM:-build/cartridges/demo.nes}"
if [ -n "$DISPLAY$WAYLAND_DISPLAY" ]; then
    exec build/vorthune "$rom"
fi
shot="build/main-job.png"
build/vorthune "$rom" --headless --frames 600 --screenshot "$shot"
echo "no display: ran headless; screenshot: $shot"
