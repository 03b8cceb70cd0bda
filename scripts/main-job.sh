#!/bin/sh
# The main job: what `vorthune` does for a person who just built it.
cd "$(dirname "$0")/.."
exec build/vorthune --help
