#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the copyright file of an unpacked package as Debian's own parser of
machine-readable copyright files (python3-debian) reads it, strictly: every
file falls under a Files paragraph; Files: * gives the glomph developers'
copyright and GPL-3.0-or-later alone (other paragraphs name the files of
others the web page carries); every licence but GPL-3.0-or-later that a
paragraph names has a paragraph of its text; and
the GPL-3.0-or-later paragraph carries the notice pointing to the full text
Debian keeps in /usr/share/common-licenses/GPL-3.

    check_copyright.py ROOT    ROOT: where the package was unpacked
"""
import os
import sys

from debian.copyright import Copyright

LICENCE = "GPL-3.0-or-later"
FULL_TEXT = "/usr/share/common-licenses/GPL-3"


def main(root):
    path = os.path.join(root, "usr/share/doc/glomph/copyright")
    with open(path, encoding="utf-8") as stream:
        copyright = Copyright(stream, strict=True)
    problems = []
    paragraphs = list(copyright.all_files_paragraphs())
    if not any("*" in files.files for files in paragraphs):
        problems.append("no Files paragraph covers every file (Files: *)")
    texts_of = {p.license.synopsis: p.license.text for p in copyright.all_license_paragraphs()}
    for files in paragraphs:
        licences = files.license.synopsis.split(" and ")
        if "*" in files.files and not ("the glomph developers" in files.copyright and licences == [LICENCE]):
            problems.append(f"Files: {' '.join(files.files)}: {files.copyright!r} under {files.license.synopsis!r}")
        problems += [f"Files: {' '.join(files.files)}: no paragraph with the text of {licence}"
                     for licence in licences if licence != LICENCE and not texts_of.get(licence)]
    texts = [p.license.text for p in copyright.all_license_paragraphs() if p.license.synopsis == LICENCE]
    if len(texts) != 1 or FULL_TEXT not in texts[0] or "any later version" not in texts[0]:
        problems.append(f"no {LICENCE} paragraph with the notice pointing to {FULL_TEXT}")
    if problems:
        sys.exit("\n".join(f"{path}: {problem}" for problem in problems))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
