# SPDX-License-Identifier: GPL-3.0-or-later
# What the module's tests share: the glomph program to compare with (the
# build's, or the installed one), the sample screen shot, and scratch
# folders of their own (not pytest's shared one: two runs at once must not
# meet).
import os
import shutil
import subprocess
import tempfile

import pytest

PROGRAM = os.environ.get("GLOMPH_PROGRAM") or shutil.which("glomph")
SAMPLE = os.environ.get("GLOMPH_SAMPLE") or os.path.join(os.path.dirname(__file__), "..", "..", "sample",
                                                        "screenshot.bmp")


@pytest.fixture
def work():
    with tempfile.TemporaryDirectory(prefix="glomph-python-") as folder:
        yield folder


def run_glomph(*words, cwd=None, check=True):
    """The program's run: (status, stdout bytes, stderr text)."""
    done = subprocess.run([PROGRAM, *words], cwd=cwd, capture_output=True)
    if check:
        assert done.returncode == 0, done.stderr.decode()
    return done.returncode, done.stdout, done.stderr.decode()


def glomph_output(folder, source, *words, name="expected.png"):
    """The program's output for `source` with the words, as bytes."""
    target = os.path.join(folder, name)
    run_glomph(*words, "--force", "-o", target, source)
    with open(target, "rb") as file:
        return file.read()
