#!/usr/bin/env python3
"""bench/headless_frames.py reports the program's own peak memory: for the same runs it
agrees with what /usr/bin/time reads for the program, whatever the script's own size.

usage: headless_peak_check.py SOURCE_DIR BUILD_DIR SHARED_DIR
"""
import os
import re
import subprocess
import sys

source, build, shared = sys.argv[1], sys.argv[2], sys.argv[3]
frames = '120'
report = subprocess.run([sys.executable, os.path.join(source, 'bench', 'headless_frames.py'), build,
                         '--frames', frames], capture_output=True, text=True)
if report.returncode != 0:
    sys.exit(f'headless_frames.py failed ({report.returncode}): {report.stdout}{report.stderr}')
peaks = dict(re.findall(r'^(.+?):\s+[\d.]+ frames/s .* peak ([\d.]+) MiB$', report.stdout, re.M))
roms = {'demo cartridge': os.path.join(build, 'cartridges', 'demo.nes'),
        'AccuracyCoin menu': os.path.join(shared, 'testroms', 'accuracycoin', 'AccuracyCoin.nes')}
failed = False
for name, rom in roms.items():
    if name not in peaks:
        sys.exit(f'no peak for {name} in:\n{report.stdout}')
    timed = subprocess.run(['/usr/bin/time', '-f', '%M', os.path.join(build, 'vorthune'), rom, '--frames', frames],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    own = int(timed.stderr.split()[-1]) / 1024.0
    reported = float(peaks[name])
    # A Python process that started the program itself would report at least its own
    # size (about 10 MiB), well above the program's 6 MiB.
    ok = abs(reported - own) <= 2.0
    print(f'{name}: headless_frames.py {reported:.1f} MiB, /usr/bin/time {own:.1f} MiB{"" if ok else "  <- differs"}')
    failed = failed or not ok
sys.exit(1 if failed else 0)
