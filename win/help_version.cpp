// SPDX-License-Identifier: GPL-3.0-or-later
// WGLOMPH's --help and --version, answered before the window opens.
#include "help_version.h"

#include <cstdio>
#include <cstring>

// Matches the first argument alone against two fixed texts and yields an exit status once one was
// printed, or nothing so that start-up goes on.
const char version_text[] = "WGLOMPH (glomph) " GLOMPH_VERSION
                            "\n"
                            "Copyright 2026 the glomph developers.\n"
                            "License GPL-3.0-or-later: GNU GPL version 3 or later.\n"
                            "This is free software: you are free to change and redistribute it.\n"
                            "There is NO WARRANTY, to the extent permitted by law.\n";

std::optional<int> answer_help_or_version(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    const char* text = nullptr;
    if (std::strcmp(argv[1], "--help") == 0) text = help_text;
    if (std::strcmp(argv[1], "--version") == 0) text = version_text;
    // With "a.bmp --help" the text is still null here, as later arguments are not looked at.
    if (text == nullptr) return std::nullopt;
    // fputs may only fill the buffer, so a full disk can first show at the flush.
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
        std::perror("WGLOMPH: standard output");
        return 1;
    }
    return 0;
}
