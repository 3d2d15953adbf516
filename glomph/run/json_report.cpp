// SPDX-License-Identifier: GPL-3.0-or-later
// JSON escaping and the report line.
#include "json_report.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8_sequence_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t low = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, low = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, low = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, low = 0x10000;
    else
        return 0;
    if (text.size() < length) return 0;
    std::uint32_t code = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

void append_escape(std::string& out, unsigned code) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", code);
    out += escape;
}

void append_field(std::string& out, const char* name, std::string_view value, bool quoted = true) {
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
        const std::size_t length = utf8_sequence_length(text);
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
    append_field(out, "shift", result.shift ? std::to_string(*result.shift) : "null", false);
    append_field(out, "colours", result.colours ? std::to_string(*result.colours) : "null", false);
    if (result.palette.empty()) {
        append_field(out, "palette", "null", false);
    } else {
        append_field(out, "palette", result.palette);
    }
    char psnr[32] = "null";
    if (result.psnr) std::snprintf(psnr, sizeof psnr, "%.2f", *result.psnr);
    append_field(out, "psnr", psnr, false);
    append_field(out, "status", !result.ok ? "failed" : result.skipped ? "skipped" : "ok");

    append_field(out, "message", result.message);
    out += "}\n";
    return out;
}
