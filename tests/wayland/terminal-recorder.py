#!/usr/bin/python3
"""Runs inside a terminal window and records every byte the terminal hands its program, as a
person's shell would receive a paste.

    terminal-recorder.py OUT

It puts the terminal into raw mode (so a line break arrives as it was sent, and nothing waits for
Enter), writes OUT.ready, then appends what arrives to OUT until OUT.stop exists or ten minutes
have passed."""

import os
import select
import sys
import termios
import time
import tty


def main():
    out = sys.argv[1]
    stdin = sys.stdin.fileno()
    saved = termios.tcgetattr(stdin)
    tty.setraw(stdin)
    try:
        with open(out, 'ab', buffering=0) as record:
            with open(out + '.ready', 'w') as ready:
                ready.write('%d\n' % os.getpid())
            deadline = time.monotonic() + 600
            while time.monotonic() < deadline and not os.path.exists(out + '.stop'):
                readable, _, _ = select.select([stdin], [], [], 0.1)
                if readable:
                    data = os.read(stdin, 65536)
                    if not data:
                        break
                    record.write(data)
    finally:
        termios.tcsetattr(stdin, termios.TCSADRAIN, saved)
    return 0


if __name__ == '__main__':
    sys.exit(main())
