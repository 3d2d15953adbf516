// SPDX-License-Identifier: GPL-3.0-or-later
// The program's parallel regions of OpenMP, run on the calling thread.
//
// The quantiser (libimagequant, built by Debian with libgomp) opens a
// parallel region for each of its loops, thousands a picture, and the
// engine keeps it to one thread (omp_set_num_threads(1) before each call),
// since the program already reduces one file per core. libgomp still makes
// a team of one for each region and ends it at a barrier that wakes its
// waiters with a system call, though there are none: about 4000 calls a
// screen shot, a tenth of a small file's time in a folder run. This
// definition, in the program alone (the libraries leave the runtime to
// their users), takes the place of libgomp's for the libraries the program
// links: each region's body runs once, at once, on the thread that opened
// it, as libgomp runs it for a team of one. Outside a team,
// omp_get_num_threads() is 1 and omp_get_thread_num() 0, so the quantiser
// splits its work into the one part that it does with one thread anyway.
//
// Its one atomic section merges a region's reduction (sums of doubles)
// into the region's own record as the region's thread leaves it. libgomp
// guards every atomic section of the process with one lock, for which the
// workers of a folder run, each in its own file's regions, contend some
// 4000 times a file; the team is always one thread here, so no other
// thread can be in the region's section and none is needed.
extern "C" __attribute__((used, visibility("default"))) void GOMP_parallel(void (*body)(void*), void* data,
                                                                          unsigned /*threads*/,
                                                                          unsigned /*flags*/) {
    body(data);
}

extern "C" __attribute__((used, visibility("default"))) void GOMP_atomic_start() {}
extern "C" __attribute__((used, visibility("default"))) void GOMP_atomic_end() {}
