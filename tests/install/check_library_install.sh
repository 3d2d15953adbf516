#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a fresh prefix and builds the examples against
# what is installed there, as a user of the library would: the C example
# with pkg-config (against the shared library, and with --static against
# libglomph.a), the C++ one with find_package(glomph). Each writes the bytes
# glomph --png writes for the sample.
#
#   check_library_install.sh BUILD_DIR SOURCE_DIR SAMPLE GLOMPH_PROGRAM
set -euo pipefail
build=$1
source_dir=$2
sample=$3
program=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "check_library_install: $*" >&2; exit 1; }
source "$(dirname "$0")/build_lock.sh"

holding_build_lock "$build" cmake --install "$build" --prefix "$prefix" >/dev/null
cd "$work"
"$program" --png -o expected.png "$sample"

pc=$(find "$prefix" -name glomph.pc)
[ -n "$pc" ] || fail "no glomph.pc installed"
export PKG_CONFIG_PATH=$(dirname "$pc")
[ "$(pkg-config --modversion glomph)" = "$(cd "$source_dir" && sed -n 's/^project(glomph VERSION \([^ ]*\).*/\1/p' CMakeLists.txt)" ] ||
    fail "pkg-config gives version $(pkg-config --modversion glomph)"
# shellcheck disable=SC2046
cc -Wall -Werror "$source_dir/examples/reduce.c" $(pkg-config --cflags --libs glomph) -o reduce_shared
libdir=$(pkg-config --variable=libdir glomph)
LD_LIBRARY_PATH=$libdir ./reduce_shared "$sample" shared.png || fail "the C example failed"
cmp shared.png expected.png || fail "the C example's output differs from glomph's"
objdump -p reduce_shared | grep -q 'NEEDED *libglomph.so.1' || fail "the C example does not load libglomph.so.1"

# shellcheck disable=SC2046
cc "$source_dir/examples/reduce.c" -o reduce_static -Wl,-Bstatic -lglomph -Wl,-Bdynamic \
    $(pkg-config --cflags glomph) -L"$libdir" $(pkg-config --static --libs-only-l glomph | sed 's/-lglomph//') $(pkg-config --libs spng imagequant zlib)
! objdump -p reduce_static | grep -q 'NEEDED *libglomph' || fail "the static C example still loads libglomph"
./reduce_static "$sample" static.png || fail "the static C example failed"
cmp static.png expected.png || fail "the static C example's output differs from glomph's"

cmake -S "$source_dir/examples" -B cpp -DCMAKE_PREFIX_PATH="$prefix" >cpp.log 2>&1 || { cat cpp.log >&2; fail "find_package(glomph) failed"; }
cmake --build cpp >>cpp.log 2>&1 || { cat cpp.log >&2; fail "the C++ example did not build"; }
LD_LIBRARY_PATH=$libdir cpp/reduce_cpp "$sample" cpp.png >/dev/null || fail "the C++ example failed"
cmp cpp.png expected.png || fail "the C++ example's output differs from glomph's"

# The shared library names its major version and gives only the API.
so=$(readlink -f "$libdir/libglomph.so")
objdump -p "$so" | grep -q 'SONAME *libglomph.so.1$' || fail "libglomph.so has no SONAME libglomph.so.1"
others=$(nm -D --defined-only "$so" | awk '$2 ~ /[TDB]/ {print $3}' | grep -v -e '^glomph_' -e '^_ZN6glomph' -e '^_ZNK6glomph' -e '^GLOMPH_1' || true)
[ -z "$others" ] || fail "libglomph.so exports more than the API: $(head -n 5 <<<"$others")"
# The engine shares the namespace glomph: of its names only glomph.hpp's.
internals=$(nm -D --defined-only "$so" | awk '{print $3}' | sed 's/@.*//' | grep -e '^_ZN6glomph' -e '^_ZNK6glomph' |
            c++filt | grep -v -E -e '^glomph::(Picture|Workspace|Error|Result<[^(]*>)::' \
              -e '^glomph::(check|encode|write|reduce_(stream|memory|callback|pixels)|version)\(' \
              -e '^glomph::peak_memory_need\(std::span<' || true)
[ -z "$internals" ] || fail "libglomph.so exports the engine's own names: $(head -n 5 <<<"$internals")"
echo "the installed library builds the C example (pkg-config, shared and static) and the C++ one (find_package); each writes glomph's bytes"
