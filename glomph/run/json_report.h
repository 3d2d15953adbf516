// SPDX-License-Identifier: GPL-3.0-or-later
// The --json report: one JSON object per file on one line, for scripts.
//   {"name": input, "output": output or null, "size_in": bytes, "size_out": bytes,
//    "shift": n or null, "colours": n or null, "palette": text or null, "psnr": dB or null,
//    "status": "ok" or "failed", "message": text}
// "shift" is that of clipping (--shift), null for the palette step;
// "palette" is "exact", "kept K + quantised Q" or "shift N"; "psnr" is the
// error against the averaged colours, null when there is none.
// Strings are escaped for JSON: quotes, backslashes and control characters;
// a byte of a file name that is not part of valid UTF-8 becomes a lone
// surrogate \udc80 to \udcff (as Python's surrogateescape reads names), so
// that every name is valid JSON text and can be told apart.
#pragma once

#include <string>
#include <string_view>

#include "file_job.h"

void append_json_string(std::string& out, std::string_view text);

// How the palette was made: "exact", "kept K + quantised Q" or "shift N".
std::string palette_text(const glomph::Report& report);

std::string json_line(const JobResult& result);  // ends with a newline
