#!/usr/bin/env python3
"""Times the game window on the demo cartridge under an X server of its own
(Xvfb, SDL's x11 driver, dummy sound): the window loop's frames per second
uncapped, then a paced run whose pacing log shows how closely the frames keep
the NTSC frame period (the run passes when it is within 1%).

usage: python3 bench/window_frames.py [BUILD_DIR] [--uncapped N] [--paced N]
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile

from window_bench import arguments, program_and_demo, start_xvfb

parser = arguments(__doc__)
parser.add_argument('--uncapped', type=int, default=3600, help='frames of the uncapped run')
parser.add_argument('--paced', type=int, default=600, help='frames of the paced run')
args = parser.parse_args()

program, rom = program_and_demo(args.build)
xvfb, display = start_xvfb()

work = tempfile.mkdtemp(prefix='vorthune-window-bench-')
env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER='x11',
           SDL_AUDIODRIVER='dummy', VURUDOVE_NO_LAUNCHER='1',
           VURUDOVE_DIAGNOSTICS_DIR=os.path.join(work, 'diagnostics'))
config = os.path.join(work, 'config.ini')
with open(config, 'w') as f:
    f.write('[Display]\nVSync = 0\n')


def run(extra, more_env=None):
    cmd = [program, rom, '--config', config] + extra
    return subprocess.run(cmd, cwd=work, env=dict(env, **(more_env or {})),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


failed = False
try:
    r = run(['--uncapped', '--exit-after', str(args.uncapped)])
    line = re.search(r'^window benchmark: .*$', r.stdout, re.M)
    if r.returncode != 0 or not line:
        print(f'uncapped run failed ({r.returncode}): {r.stderr.strip()}')
        failed = True
    else:
        fps = re.search(r'fps=([0-9.]+)', line.group(0)).group(1)
        seconds = re.search(r'seconds=([0-9.]+)', line.group(0)).group(1)
        print(f'window loop uncapped: {args.uncapped} frames in {seconds} s, {fps} frames/s')
        print('  ' + line.group(0))

    frames_log = os.path.join(work, 'pacing.csv')
    present_log = os.path.join(work, 'presents.log')
    r = run(['--exit-after', str(args.paced)],
            {'VURUDOVE_PACING_LOG': frames_log, 'CYC_PACING_LOG': present_log})
    if r.returncode != 0:
        print(f'paced run failed ({r.returncode}): {r.stderr.strip()}')
        failed = True
    else:
        with open(frames_log) as f:
            header = f.readline().strip().split(',')
            frequency, period_s = int(header[1]), float(header[3])
            counters = [int(line.split(',')[1]) for line in f if line.strip()]
        # Each line is written as its pass ends, one frame deadline after the last.
        intervals = [(b - a) / frequency for a, b in zip(counters, counters[1:])]
        spanned = (counters[-1] - counters[0]) / frequency
        expected = len(intervals) * period_s
        error = (spanned - expected) / expected * 100.0
        ms = [i * 1000.0 for i in intervals]
        print(f'paced: {len(counters)} frames spanning {spanned:.4f} s against {expected:.4f} s '
              f'({len(intervals)} x {period_s * 1000:.6f} ms): {error:+.3f}%')
        print(f'  frame times: mean {statistics.mean(ms):.4f} ms, min {min(ms):.4f}, '
              f'max {max(ms):.4f}, stdev {statistics.pstdev(ms):.4f}')
        work_ms = [float(m) for m in re.findall(r' frame: work (-?[0-9.]+) ', open(present_log).read())]
        if work_ms:
            print(f'  work before present: mean {statistics.mean(work_ms):.3f} ms, max {max(work_ms):.3f} ms '
                  f'({len(work_ms)} presents)')
        if abs(error) > 1.0:
            print('  outside 1%')
            failed = True
finally:
    xvfb.terminate()
    xvfb.wait()
sys.exit(1 if failed else 0)
