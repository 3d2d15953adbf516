// SPDX-License-Identifier: GPL-3.0-or-later
// How a reduced picture's palette was made, as data: the one record that
// the library's report and the program's (its -v line and --json) are made
// from, and the text the program shows for it.
#pragma once

#include <cstdint>
#include <string>

#include "reduction.h"

namespace glomph {

struct PaletteReport {
    PaletteOrigin kind = PaletteOrigin::exact;
    std::uint16_t kept = 0;       // kept and quantised: entries kept as they are ...
    std::uint16_t quantised = 0;  // ... and the quantiser's; 0 otherwise
    std::int16_t shift = -1;      // clipped: the shift in use (-1 when nothing was mapped); -1 otherwise
    std::int16_t fitting_shift = -1;  // clipped: the smallest shift that fits; -1 otherwise
};

inline PaletteReport palette_report_of(const ReducedPicture& picture) {
    PaletteReport report;
    report.kind = picture.palette;
    if (picture.palette == PaletteOrigin::kept_and_quantised) {
        report.kept = picture.kept;
        report.quantised = picture.quantised;
    }
    if (picture.palette == PaletteOrigin::clipped) {
        report.shift = picture.overflow ? std::int16_t{-1} : picture.clip_shift;
        report.fitting_shift = picture.fitting_shift;
    }
    return report;
}

// "exact", "kept K + quantised Q" or "shift N".
inline std::string palette_text(const PaletteReport& report) {
    switch (report.kind) {
    case PaletteOrigin::exact: return "exact";
    case PaletteOrigin::kept_and_quantised:
        return "kept " + std::to_string(report.kept) + " + quantised " +
               std::to_string(report.quantised);
    case PaletteOrigin::clipped: return "shift " + std::to_string(report.shift);
    }
    return {};
}

}  // namespace glomph
