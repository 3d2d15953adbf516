#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file of the project names its licence in its first lines:
# C and C++ sources and headers, CMake files, shell and Python scripts (by their
# names or their #! line), the manual pages and the web page's files.
set -euo pipefail
top=${1:?usage: source_licences.sh SOURCE_DIR}
cd "$top"
tag='SPDX-License-Identifier: GPL-3.0-or-later'
missing=()
while IFS= read -r -d '' f; do
    case "$f" in
        *.cpp|*.h|*.c|*.hpp|*.py|*.pyi|*.sh|*.cmake|*CMakeLists.txt|*.1|*.js|*.cjs|*.html|*.css) ;;
        *) head -c 2 "$f" | grep -q '^#!' || continue ;;
    esac
    head -n 3 "$f" | grep -qF "$tag" || missing+=("$f")
done < <(git ls-files -z)
if [ ${#missing[@]} -gt 0 ]; then
    printf 'no "%s" line at the top of:\n' "$tag" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
fi
echo "every source file names its licence"
