#!/usr/bin/env python3
"""Times headless runs of the vorthune program: 3600 frames of the demo cartridge
and of AccuracyCoin sitting at its menu, each on one core. Prints frames per
second and the peak resident memory of each run.

usage: python3 bench/headless_frames.py [BUILD_DIR] [--frames N] [--cpu N] [--interp-only]
"""
import argparse
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument('build', nargs='?', default=os.path.join(root, 'build'))
parser.add_argument('--frames', type=int, default=3600)
parser.add_argument('--cpu', type=int, default=None, help='pin each run to this core')
parser.add_argument('--interp-only', action='store_true')
args = parser.parse_args()

program = os.path.join(args.build, 'vorthune')
shared = os.path.join(os.path.dirname(root), 'shared')
runs = [
    ('demo cartridge', os.path.join(args.build, 'cartridges', 'demo.nes')),
    ('AccuracyCoin menu', os.path.join(shared, 'testroms', 'accuracycoin', 'AccuracyCoin.nes')),
]
cpu = args.cpu if args.cpu is not None else min(os.sched_getaffinity(0))

def pin():
    os.sched_setaffinity(0, {cpu})

print(f'{program}: {args.frames} headless frames per run, core {cpu}')
failed = False
for name, rom in runs:
    if not os.path.exists(rom):
        print(f'{name}: missing {rom}')
        failed = True
        continue
    cmd = [program, rom, '--frames', str(args.frames)]
    if args.interp_only:
        cmd.append('--interp-only')
    start = time.perf_counter()
    child = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             preexec_fn=pin)
    # wait4 gives this child's own peak memory, not the maximum of all children.
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    err = child.stderr.read().decode(errors='replace').strip()
    child.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        print(f'{name}: exit code {code}: {err}')
        failed = True
        continue
    peak_mib = usage.ru_maxrss / 1024.0  # kilobytes on Linux
    cpu_seconds = usage.ru_utime + usage.ru_stime
    print(f'{name}: {args.frames / seconds:9.1f} frames/s  '
          f'({seconds:.2f} s wall, {cpu_seconds:.2f} s CPU)  peak {peak_mib:.1f} MiB')
sys.exit(1 if failed else 0)
