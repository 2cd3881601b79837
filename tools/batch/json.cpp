/*
 * Formats doubles and strings for JsonOut. Value places its own comma through Sep, while Str only
 * quotes and escapes, so its callers run Sep first.
 */
#include "tools/batch/json.h"

#include <cmath>
#include <cstdio>

void JsonOut::Value(double v) {
    Sep();
    if (!std::isfinite(v)) {
        out_ += "null";
        return;
    }
    char buf[64];
    // Seventeen significant digits let a reader recover the exact double.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    out_ += buf;
}

void JsonOut::Str(std::string_view s) {
    out_ += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out_ += '\\';
            out_ += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out_ += buf;
        } else {
            out_ += static_cast<char>(c);
        }
    }
    out_ += '"';
}
