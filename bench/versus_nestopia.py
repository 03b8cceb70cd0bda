#!/usr/bin/env python3
"""Our frames per second against a general emulator's, on the same ROMs in the
same run: Debian's libretro Nestopia core driven headless by ../shared/peer.

Each round runs every case once with our program and once with the reference,
one after the other on the same core, so that both see the same machine load;
the ratio of the two is taken per round. After the rounds it prints, per case,
ours/Nestopia as min, median and max, our median frames per second, and the
peak resident memory of both.

Cases: the translated runners of the demo cartridge and of AccuracyCoin (made
with scripts/translate, from idle runs of the images), and the interpreter build
on the demo cartridge, AccuracyCoin, instr_test-v5 official_only and spritecans.
Every run is a plain run of --frames N (no --hash-out: it switches native spans
off); the time is the CPU time of the process.

usage: python3 bench/versus_nestopia.py [BUILD_DIR] [--frames N] [--rounds N] [--cpu N]
       [--xl-dir DIR] [--retranslate] [--only TEXT]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument('build', nargs='?', default=os.path.join(root, 'build'))
parser.add_argument('--frames', type=int, default=3600)
parser.add_argument('--rounds', type=int, default=5)
parser.add_argument('--cpu', type=int, default=14, help='the core every run is pinned to')
parser.add_argument('--shared', default=os.path.join(os.path.dirname(root), 'shared'))
parser.add_argument('--xl-dir', default=None, help='where the translated runners are made (default BUILD/bench_xl)')
parser.add_argument('--retranslate', action='store_true', help='bring the translated runners up to date first')
parser.add_argument('--only', default=None, help='run only the cases whose name contains this text')
args = parser.parse_args()

testroms = os.path.join(args.shared, 'testroms')
peer = os.environ.get('PEER', '/tmp/peer-build/peer')
core = os.environ.get('PEER_CORE', '/usr/lib/x86_64-linux-gnu/libretro/nestopia_libretro.so')
xl_dir = args.xl_dir or os.path.join(args.build, 'bench_xl')
demo = os.path.join(args.build, 'cartridges', 'demo.nes')
accuracycoin = os.path.join(testroms, 'accuracycoin', 'AccuracyCoin.nes')


def translated(name, image):
    """The runner with the translation of the image, made when missing (or asked)."""
    program = os.path.join(xl_dir, name, 'vorthune')
    if args.retranslate or not os.path.exists(program):
        env = dict(os.environ, FRAMES=str(args.frames), JOBS=os.environ.get('JOBS', '6'))
        print(f'making {program} with scripts/translate', flush=True)
        subprocess.run(['sh', os.path.join(root, 'scripts', 'translate'), image, os.path.dirname(program)],
                       env=env, check=True, stdout=subprocess.DEVNULL)
    return program


if not os.path.exists(peer):
    subprocess.run(['sh', os.path.join(args.shared, 'peer', 'build.sh')], check=True, stdout=subprocess.DEVNULL)

program = os.path.join(args.build, 'vorthune')
cases = [
    ('translated, demo cartridge', lambda: translated('demo', demo), demo),
    ('translated, AccuracyCoin idle', lambda: translated('accuracycoin', accuracycoin), accuracycoin),
    ('interpreter, demo cartridge', lambda: program, demo),
    ('interpreter, AccuracyCoin idle', lambda: program, accuracycoin),
    ('interpreter, instr_test-v5 official_only', lambda: program,
     os.path.join(testroms, 'instr_test-v5', 'official_only.nes')),
    ('interpreter, spritecans (64 sprites)', lambda: program,
     os.path.join(testroms, 'spritecans-2011', 'spritecans.nes')),
]
if args.only:
    cases = [c for c in cases if args.only in c[0]]
cases = [(name, make(), rom) for name, make, rom in cases]
for _, prog, rom in cases:
    for path in (prog, rom):
        if not os.path.exists(path):
            sys.exit(f'missing {path}')

def run_once(cmd):
    """CPU seconds, peak resident MiB (the child's own, through wait4) and output of one pinned run."""
    child = subprocess.Popen(['taskset', '-c', str(args.cpu)] + cmd, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    out = child.stdout.read()
    err = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError(f'{" ".join(cmd)}: exit code {code}: {err.decode(errors="replace").strip()[-300:]}')
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0, out.decode(errors='replace')


print(f'{args.frames} frames per run, {args.rounds} rounds, core {args.cpu}; ours against {os.path.basename(core)}')
results = {name: {'ours': [], 'peer': [], 'ratio': [], 'mem': 0.0, 'peer_mem': 0.0, 'share': None}
           for name, _, _ in cases}
for rnd in range(args.rounds):
    for name, prog, rom in cases:
        r = results[name]
        ours_s, ours_mem, out = run_once([prog, rom, '--frames', str(args.frames)])
        peer_s, peer_mem, _ = run_once([peer, core, rom, '--frames', str(args.frames)])
        share = re.search(r'native_cycles=\d+ \(([\d.]+)%\)', out)
        if share:
            r['share'] = share.group(1)
        r['ours'].append(args.frames / ours_s)
        r['peer'].append(args.frames / peer_s)
        r['ratio'].append((args.frames / ours_s) / (args.frames / peer_s))
        r['mem'] = max(r['mem'], ours_mem)
        r['peer_mem'] = max(r['peer_mem'], peer_mem)
    print(f'round {rnd + 1} done', file=sys.stderr, flush=True)

width = max(len(name) for name, _, _ in cases)
print(f'{"case":<{width}}  ours/Nestopia min / median / max   ours fps  Nestopia fps  peak MiB ours / Nestopia')
for name, _, _ in cases:
    r = results[name]
    ratio = r['ratio']
    share = f'  ({r["share"]}% translated)' if name.startswith('translated') and r['share'] else ''
    print(f'{name:<{width}}  {min(ratio):5.2f} / {statistics.median(ratio):5.2f} / {max(ratio):5.2f}'
          f'          {statistics.median(r["ours"]):8.0f}  {statistics.median(r["peer"]):12.0f}'
          f'  {r["mem"]:6.1f} / {r["peer_mem"]:.1f}{share}')
