# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs a program with some of its standard streams on a terminal, for glomph's tests.

  terminal_run.py STREAMS PROGRAM WORD...

STREAMS names the streams put on one new pseudo-terminal: "1", "2" or "12"
(standard output, standard error, both); the others are pipes. Prints what
the terminal got, then, after a line "--pipe--", what the pipes got, and
exits with the program's status.
"""
import os
import pty
import subprocess
import sys

streams, program = sys.argv[1], sys.argv[2:]
main, side = pty.openpty()
pipe = subprocess.PIPE
child = subprocess.Popen(program, stdin=subprocess.DEVNULL,
                         stdout=side if "1" in streams else pipe,
                         stderr=side if "2" in streams else pipe)
os.close(side)
seen = b""
while True:
    try:
        part = os.read(main, 65536)
    except OSError:  # the terminal's last holder went
        break
    if not part:
        break
    seen += part
piped_out, piped_err = child.communicate()
sys.stdout.buffer.write(seen + b"--pipe--\n" + (piped_out or b"") + (piped_err or b""))
sys.exit(child.returncode)
