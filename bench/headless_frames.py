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
import tempfile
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


def run_once(cmd):
    """Exit code, wall seconds, CPU seconds, peak resident MiB and standard error of one pinned run.

    The peak is the one /usr/bin/time reads for its own child. A process this script
    started itself would count the script's resident memory as its own from the fork
    on, through the exec, so its wait4 figure could never fall below the script's."""
    with tempfile.NamedTemporaryFile(suffix='.peak') as peak, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        child = subprocess.Popen(['/usr/bin/time', '-f', '%M', '-o', peak.name, 'taskset', '-c', str(cpu)] + cmd,
                                 stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.perf_counter() - start
        err.seek(0)
        text = err.read().decode(errors='replace').strip()
        code = os.waitstatus_to_exitcode(status)
        peak.seek(0)
        words = peak.read().decode(errors='replace').split()
    kib = int(words[-1]) if code == 0 and words and words[-1].isdigit() else 0
    # wait4 of /usr/bin/time counts the CPU time of the program it waited for.
    return code, seconds, usage.ru_utime + usage.ru_stime, kib / 1024.0, text


if not os.access('/usr/bin/time', os.X_OK):
    sys.exit('needs /usr/bin/time (Debian package time) to read the peak memory of each run')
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
    code, seconds, cpu_seconds, peak_mib, err = run_once(cmd)
    if code != 0:
        print(f'{name}: exit code {code}: {err}')
        failed = True
        continue
    print(f'{name}: {args.frames / seconds:9.1f} frames/s  '
          f'({seconds:.2f} s wall, {cpu_seconds:.2f} s CPU)  peak {peak_mib:.1f} MiB')
sys.exit(1 if failed else 0)
