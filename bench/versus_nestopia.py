#!/usr/bin/env python3
"""Our frames per second against a general emulator's, on the same ROMs in the
same run: Debian's libretro Nestopia core driven headless by ../shared/peer.

Each round runs every case once with the reference, which always makes its
48 kHz samples, then once with our program silent and once making its samples
(--wav-out /dev/null: the sound a player's window makes, written to a null
sink), one after the other on the same core, so that all three see the same
machine load; the ratios are taken per round. After the rounds it prints, per
case, ours/Nestopia silent and with samples as min, median and max, our
median frames per second both ways, Nestopia's, and the peak resident memory
of each.

Cases: the translated runners of the demo cartridge, AccuracyCoin and
spritecans (made with scripts/translate, from idle runs of the images), and
the interpreter build on the demo cartridge, AccuracyCoin, instr_test-v5
official_only and spritecans. Every run is a plain run of --frames N (no
--hash-out: it switches native spans off); the time is the CPU time of the
process.

When the build has the benchmarks (-DVORTHUNE_BENCH=ON), a last row times the
demo on the interpreter with the per-dot reference picture engine forced on
(bench/ppu_engines_bench.cpp, 600 frames of CPU time in the process, silent)
and says how many times slower than the native engine that is, both timed in
the same process.

usage: python3 bench/versus_nestopia.py [BUILD_DIR] [--frames N] [--rounds N] [--cpu N]
       [--xl-dir DIR] [--retranslate] [--only TEXT] [--silent-only]
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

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
parser.add_argument('--silent-only', action='store_true', help='leave out the runs that make samples')
args = parser.parse_args()

testroms = os.path.join(args.shared, 'testroms')
peer = os.environ.get('PEER', '/tmp/peer-build/peer')
core = os.environ.get('PEER_CORE', '/usr/lib/x86_64-linux-gnu/libretro/nestopia_libretro.so')
xl_dir = args.xl_dir or os.path.join(args.build, 'bench_xl')
demo = os.path.join(args.build, 'cartridges', 'demo.nes')
accuracycoin = os.path.join(testroms, 'accuracycoin', 'AccuracyCoin.nes')
spritecans = os.path.join(testroms, 'spritecans-2011', 'spritecans.nes')
engines = os.path.join(args.build, 'bench', 'bench_ppu_engines_bench')
REFERENCE_ROW = 'interpreter, demo, per-dot reference engine'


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
    ('translated, spritecans (music)', lambda: translated('spritecans', spritecans), spritecans),
    ('interpreter, demo cartridge', lambda: program, demo),
    ('interpreter, AccuracyCoin idle', lambda: program, accuracycoin),
    ('interpreter, instr_test-v5 official_only', lambda: program,
     os.path.join(testroms, 'instr_test-v5', 'official_only.nes')),
    ('interpreter, spritecans (music)', lambda: program, spritecans),
]
if args.only:
    cases = [c for c in cases if args.only in c[0]]
cases = [(name, make(), rom) for name, make, rom in cases]
for _, prog, rom in cases:
    for path in (prog, rom):
        if not os.path.exists(path):
            sys.exit(f'missing {path}')
with_engines = os.path.exists(engines) and (not args.only or args.only in REFERENCE_ROW)


def run_once(cmd):
    """CPU seconds, peak resident MiB and output of one pinned run.

    The peak is the one /usr/bin/time reads for its own child: a process this
    script starts counts the script's resident memory as its own from the fork
    on, through the exec, so its wait4 figure never falls below the script's."""
    with tempfile.NamedTemporaryFile(suffix='.peak') as peak, tempfile.TemporaryFile() as err_file:
        # Standard error goes to a file: a run that filled a second pipe while this
        # script still read the first would wait for ever.
        child = subprocess.Popen(['/usr/bin/time', '-f', '%M', '-o', peak.name, 'taskset', '-c', str(args.cpu)] + cmd,
                                 stdout=subprocess.PIPE, stderr=err_file)
        out = child.stdout.read()
        _, status, usage = os.wait4(child.pid, 0)
        err_file.seek(0)
        err = err_file.read()
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            raise RuntimeError(f'{" ".join(cmd)}: exit code {code}: {err.decode(errors="replace").strip()[-300:]}')
        kib = int(open(peak.name).read().split()[-1])
    return usage.ru_utime + usage.ru_stime, kib / 1024.0, out.decode(errors='replace')


def engines_once():
    """Frames per second of the demo on the native and on the reference engine, and peak MiB."""
    with tempfile.NamedTemporaryFile(suffix='.json') as report:
        _, mem, _ = run_once([engines, '--benchmark_min_time=0.001', '--benchmark_out_format=json',
                              f'--benchmark_out={report.name}'])
        fps = {b['name'].split('/')[-1]: b['fps'] for b in json.load(report)['benchmarks']}
    return fps['native'], fps['reference'], mem


print(f'{args.frames} frames per run, {args.rounds} rounds, core {args.cpu}; ours against {os.path.basename(core)}')
ways = ['silent'] if args.silent_only else ['silent', 'samples']
extra = {'silent': [], 'samples': ['--wav-out', '/dev/null']}
results = {name: {'peer': [], 'peer_mem': 0.0, 'share': None,
                  **{w: {'ours': [], 'ratio': [], 'mem': 0.0} for w in ways}}
           for name, _, _ in cases}
reference = {'peer': [], 'ratio': [], 'slower': [], 'fps': [], 'mem': 0.0, 'peer_mem': 0.0}
for rnd in range(args.rounds):
    for name, prog, rom in cases:
        r = results[name]
        peer_s, peer_mem, _ = run_once([peer, core, rom, '--frames', str(args.frames)])
        peer_fps = args.frames / peer_s
        r['peer'].append(peer_fps)
        r['peer_mem'] = max(r['peer_mem'], peer_mem)
        for way in ways:
            ours_s, ours_mem, out = run_once([prog, rom, '--frames', str(args.frames)] + extra[way])
            share = re.search(r'native_cycles=\d+ \(([\d.]+)%\)', out)
            if share:
                r['share'] = share.group(1)
            w = r[way]
            w['ours'].append(args.frames / ours_s)
            w['ratio'].append((args.frames / ours_s) / peer_fps)
            w['mem'] = max(w['mem'], ours_mem)
    if with_engines:
        peer_s, peer_mem, _ = run_once([peer, core, demo, '--frames', str(args.frames)])
        native_fps, reference_fps, mem = engines_once()
        reference['peer'].append(args.frames / peer_s)
        reference['ratio'].append(reference_fps / (args.frames / peer_s))
        reference['slower'].append(native_fps / reference_fps)
        reference['fps'].append(reference_fps)
        reference['mem'] = max(reference['mem'], mem)
        reference['peer_mem'] = max(reference['peer_mem'], peer_mem)
    print(f'round {rnd + 1} done', file=sys.stderr, flush=True)


def spread(values):
    return f'{min(values):5.2f} / {statistics.median(values):5.2f} / {max(values):5.2f}'


names = [name for name, _, _ in cases] + ([REFERENCE_ROW] if with_engines else [])
width = max(len(name) for name in names)
head = f'{"case":<{width}}  ours/Nestopia silent min / med / max'
if 'samples' in ways:
    head += '  with samples min / med / max'
head += '  ours fps silent' + (' / samples' if 'samples' in ways else '') + '  Nestopia fps'
head += '  peak MiB ours silent' + (' / samples' if 'samples' in ways else '') + ' / Nestopia'
print(head)
fps_width = 16 + (10 if 'samples' in ways else 0)
for name, _, _ in cases:
    r = results[name]
    line = f'{name:<{width}}  {spread(r["silent"]["ratio"]):>35}'
    if 'samples' in ways:
        line += f'  {spread(r["samples"]["ratio"]):>29}'
    fps = ' / '.join(f'{statistics.median(r[w]["ours"]):.0f}' for w in ways)
    mem = ' / '.join(f'{r[w]["mem"]:.1f}' for w in ways)
    line += f'  {fps:>{fps_width}}  {statistics.median(r["peer"]):12.0f}'
    line += f'  {mem} / {r["peer_mem"]:.1f}'
    if name.startswith('translated') and r['share']:
        line += f'  ({r["share"]}% translated)'
    print(line)
if with_engines:
    r = reference
    line = f'{REFERENCE_ROW:<{width}}  {spread(r["ratio"]):>35}'
    if 'samples' in ways:
        line += f'  {"":>29}'
    line += f'  {statistics.median(r["fps"]):>{fps_width}.0f}  {statistics.median(r["peer"]):12.0f}'
    line += f'  {r["mem"]:.1f} / {r["peer_mem"]:.1f}'
    print(line)
    print(f'the per-dot reference engine is {spread(r["slower"])} (min / median / max) times slower than the native '
          f'engine on the demo (interpreter, silent, {os.path.basename(engines)})')
elif not args.only:
    print(f'({os.path.basename(engines)} not built: configure with -DVORTHUNE_BENCH=ON for the reference-engine row)')
