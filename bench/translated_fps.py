#!/usr/bin/env python3
"""Frames per second of translated and interpreted runs, side by side: the demo
cartridge and AccuracyCoin at its menu, each run once with its translation and
once with --interp-only, on one core. Prints the ratio and the share of CPU
cycles that ran as translated code.

The translated runners are those of a build configured with
-DVORTHUNE_TRANSLATED_RUNS=ON (BUILD_DIR/tests/tools/vorthune_xl_NAME); each
carries the translation of its cartridge, so --interp-only on the same program
is the reference.

usage: python3 bench/translated_fps.py [BUILD_DIR] [--frames N] [--cpu N]
"""
import argparse
import os
import re
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument('build', nargs='?', default=os.path.join(root, 'build'))
parser.add_argument('--frames', type=int, default=3600)
parser.add_argument('--cpu', type=int, default=None, help='pin each run to this core')
args = parser.parse_args()

shared = os.path.join(os.path.dirname(root), 'shared')
runs = [
    ('demo cartridge', 'demo', os.path.join(args.build, 'cartridges', 'demo.nes')),
    ('AccuracyCoin menu', 'accuracycoin', os.path.join(shared, 'testroms', 'accuracycoin', 'AccuracyCoin.nes')),
]
# The widely used accurate emulator's speed on AccuracyCoin's menu here, and
# the share of cycles a translated target must run natively.
REFERENCE_FPS = 2100.0
TARGET_RATIO = 4.0
TARGET_SHARE = 95.0
cpu = args.cpu if args.cpu is not None else min(os.sched_getaffinity(0))


def pin():
    os.sched_setaffinity(0, {cpu})


def timed(cmd):
    start = time.perf_counter()
    child = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=pin)
    seconds = time.perf_counter() - start
    if child.returncode != 0:
        raise RuntimeError(f'{" ".join(cmd)}: exit code {child.returncode}: {child.stderr.decode().strip()}')
    out = child.stdout.decode(errors='replace')
    share = re.search(r'native_cycles=\d+ \(([\d.]+)%\)', out)
    return seconds, float(share.group(1)) if share else 0.0


print(f'{args.frames} headless frames per run, core {cpu}')
failed = False
for name, target, rom in runs:
    program = os.path.join(args.build, 'tests', 'tools', f'vorthune_xl_{target}')
    if not os.path.exists(program) or not os.path.exists(rom):
        print(f'{name}: missing {program if not os.path.exists(program) else rom} '
              '(configure the build with -DVORTHUNE_TRANSLATED_RUNS=ON)')
        failed = True
        continue
    try:
        native_s, share = timed([program, rom, '--frames', str(args.frames)])
        interp_s, _ = timed([program, rom, '--frames', str(args.frames), '--interp-only'])
    except RuntimeError as e:
        print(f'{name}: {e}')
        failed = True
        continue
    native_fps, interp_fps = args.frames / native_s, args.frames / interp_s
    print(f'{name}: translated {native_fps:9.1f} frames/s ({share:.1f}% of cycles recompiled), '
          f'interpreted {interp_fps:9.1f} frames/s, ratio {native_fps / interp_fps:.2f}')
    if target == 'accuracycoin':
        goal = REFERENCE_FPS * TARGET_RATIO
        print(f'  target: {goal:.0f} frames/s ({TARGET_RATIO:g}x {REFERENCE_FPS:.0f}) and {TARGET_SHARE:g}% '
              f'recompiled: {"met" if native_fps >= goal and share >= TARGET_SHARE else "not met"} '
              f'({native_fps / REFERENCE_FPS:.2f}x)')
sys.exit(1 if failed else 0)
