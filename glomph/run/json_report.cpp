// SPDX-License-Identifier: GPL-3.0-or-later
// JSON escaping and the report line.
#include "json_report.h"

#include <cstdint>
#include <cstdio>

#include "utf8_text.h"

using namespace glomph;

namespace {

// Turns one job's result into a JSON object on one line, all appended to a single string.
// json_line opens the brace and adds the fields in a fixed order through append_field, which
// passes names and quoted values to append_json_string; append_escape writes what cannot stand
// there as it is.
void append_escape(std::string& out, unsigned code) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", code);
    out += escape;
}

// With `quoted` false the value goes in raw, so it must already be valid JSON, such as a number or
// null.
void append_field(std::string& out, const char* name, std::string_view value, bool quoted = true) {
    // Only the opening brace precedes the first field, so a longer string means a comma is due.
    if (out.size() > 1) out += ", ";
    append_json_string(out, name);
    out += ": ";
    if (quoted) {
        append_json_string(out, value);
    } else {
        out += value;
    }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text[0]);
        std::uint32_t code = 0;
        const std::size_t length = utf8_sequence_length(text, code);
        if (length == 0) {
            append_escape(out, 0xDC00 + c);
            text.remove_prefix(1);
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            append_escape(out, c);
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    out += '"';
}

std::string json_line(const JobResult& result) {
    std::string out = "{";
    append_field(out, "name", result.name);
    if (result.output.empty()) {
        append_field(out, "output", "null", false);
    } else {
        append_field(out, "output", result.output);
    }
    append_field(out, "size_in", std::to_string(result.size_in), false);
    append_field(out, "size_out", std::to_string(result.size_out), false);
    // False without a palette, so the shift below is read only when there is one.
    const bool clipped = result.palette && result.palette->kind == PaletteOrigin::clipped;
    append_field(out, "shift", clipped ? std::to_string(result.palette->shift) : "null", false);
    append_field(out, "colours", result.colours ? std::to_string(*result.colours) : "null", false);
    if (result.palette) {
        append_field(out, "palette", palette_text(*result.palette));
    } else {
        append_field(out, "palette", "null", false);
    }
    char psnr[32] = "null";
    if (result.psnr) std::snprintf(psnr, sizeof psnr, "%.2f", *result.psnr);
    append_field(out, "psnr", psnr, false);
    // Failure is tested first, so it wins over a skipped mark.
    append_field(out, "status", !result.ok ? "failed" : result.skipped ? "skipped" : "ok");

    append_field(out, "message", result.message);
    out += "}\n";
    return out;
}
