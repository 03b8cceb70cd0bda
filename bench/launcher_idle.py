#!/usr/bin/env python3
"""Counts the CPU time of a resting launcher under an X server of its own
(Xvfb, SDL's x11 driver, dummy sound): the launcher opens on Home with the
demo cartridge chosen, is left alone for a settle time, and its user and
system ticks over the next seconds (all its threads, from /proc/PID/stat) are
counted; then the same for the paced game window, for comparison. The run
passes when the resting launcher uses at most 5% of one core.

usage: python3 bench/launcher_idle.py [BUILD_DIR] [--settle S] [--seconds S]
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from window_bench import arguments, program_and_demo, start_xvfb

parser = arguments(__doc__)
parser.add_argument('--settle', type=float, default=4.0, help='seconds left alone before counting')
parser.add_argument('--seconds', type=float, default=10.0, help='seconds counted')
args = parser.parse_args()

program, rom = program_and_demo(args.build)
tick = os.sysconf('SC_CLK_TCK')
xvfb, display = start_xvfb()

work = tempfile.mkdtemp(prefix='vorthune-idle-bench-')
env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER='x11',
           SDL_AUDIODRIVER='dummy', ZKL_BOOT_TIMING='1',
           VURUDOVE_DIAGNOSTICS_DIR=os.path.join(work, 'diagnostics'))
for name in ('VURUDOVE_NO_LAUNCHER', 'ZKL_SCRIPT', 'ZKL_SMOKE_FRAMES'):
    env.pop(name, None)
config = os.path.join(work, 'config.ini')


def ticks(pid):
    # utime and stime are fields 14 and 15; the name in parentheses may hold blanks.
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return int(fields[11]) + int(fields[12])


def count(label, extra_env, ready_mark):
    """Starts the program, waits for its first picture and the settle time, and
    returns the ticks it used over the counted seconds (None when it failed)."""
    log = os.path.join(work, label + '.err')
    with open(log, 'w') as err:
        p = subprocess.Popen([program, rom, '--config', config], cwd=work, env=dict(env, **extra_env),
                             stdout=err, stderr=subprocess.STDOUT)
    try:
        deadline = time.monotonic() + 30
        while ready_mark not in open(log, errors='replace').read():
            if p.poll() is not None or time.monotonic() > deadline:
                print(f'{label}: no picture ({p.poll()}): {open(log, errors="replace").read().strip()}')
                return None
            time.sleep(0.05)
        time.sleep(args.settle)
        before = ticks(p.pid)
        time.sleep(args.seconds)
        used = ticks(p.pid) - before
        if p.poll() is not None:
            print(f'{label}: ended early ({p.returncode})')
            return None
        return used
    finally:
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def report(label, used):
    share = used / tick / args.seconds * 100.0
    print(f'{label}: {used} ticks in {args.seconds:g} s ({tick} a second): {share:.1f}% of one core')
    return share


failed = False
try:
    with open(config, 'w') as f:
        f.write('[Display]\nVSync = 1\n')
    used = count('launcher', {}, 'qui:first_swap')
    if used is None:
        failed = True
    elif report(f'launcher resting on Home after {args.settle:g} s', used) > 5.0:
        print('  above 5% of one core')
        failed = True
    used = count('window', {'VURUDOVE_NO_LAUNCHER': '1', 'CYC_PACING_LOG': os.path.join(work, 'presents.log')},
                 '[path] report startup')
    if used is None:
        failed = True
    else:
        report('paced game window', used)
finally:
    xvfb.terminate()
    xvfb.wait()
    shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if failed else 0)
