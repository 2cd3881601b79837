// Readable names for the rows of parameterised tests: test lists and
// failures then say which row ran instead of dumping its bytes.
#pragma once

#include <cctype>
#include <string>

// A text made fit for a test name: every character that is not a letter or
// digit becomes '_'.
inline std::string TestNameOf(std::string text) {
    for (char& c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return text;
}
