"""What the window benchmarks share: the build's program and demo cartridge, and an
X server of their own on a free display."""
import argparse
import os
import subprocess
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def arguments(doc):
    """An argument parser of a benchmark (described by the first line of its doc text)
    that takes the build folder first."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument('build', nargs='?', default=os.path.join(root, 'build'))
    return parser


def program_and_demo(build):
    """The program and the demo cartridge of a build folder; ends the run when one is missing."""
    program = os.path.abspath(os.path.join(build, 'vorthune'))
    rom = os.path.abspath(os.path.join(build, 'cartridges', 'demo.nes'))
    for path in (program, rom):
        if not os.path.exists(path):
            sys.exit(f'missing {path}')
    return program, rom


def start_xvfb():
    """Starts Xvfb on a free display: (the server's process, ':N'); ends the run when it fails."""
    # The server names a free display on the pipe, number and newline apart.
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1280x1024x24',
                             '-nolisten', 'tcp'], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b''
    while not number.endswith(b'\n'):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        xvfb.kill()
        sys.exit('Xvfb did not start')
    return xvfb, ':' + number.decode().strip()
