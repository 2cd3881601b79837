// `key NAME`: a key as a user names it ("Right", "shift+Left", "ctrl+shift+z",
// "Delete", "F1", "c"), turned into the key and modifiers of WM_KEYDOWN.
#include <cctype>
#include <string>

#include "platform/window.h"
#include "tools/batch/batch.h"

namespace {

struct NamedKey {
    const char* name;
    uint32_t key;
};
// Names are in lower case because ParseKeyName lowers its input before the lookup, which compares
// exactly.
constexpr NamedKey kNamedKeys[] = {
    {"escape", VK_ESCAPE}, {"space", VK_SPACE},   {"pageup", VK_PRIOR}, {"pagedown", VK_NEXT},
    {"end", VK_END},       {"home", VK_HOME},     {"left", VK_LEFT},    {"up", VK_UP},
    {"right", VK_RIGHT},   {"down", VK_DOWN},     {"delete", VK_DELETE}, {"f1", VK_F1},
};

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool KeyByName(const std::string& name, uint32_t& key) {
    // Virtual key codes of letters equal their upper-case ASCII codes, so "z" gives 0x5A. Digits
    // and other single characters fall through to the table and fail.
    if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) {
        key = static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(name[0])));
        return true;
    }
    for (const NamedKey& k : kNamedKeys) {
        if (name == k.name) {
            key = k.key;
            return true;
        }
    }
    return false;
}

} // namespace

// Strips modifiers from the left, then looks up what remains: "ctrl+shift+z" sets both flags and
// leaves "z". On false, modifiers may already hold the flags read so far, while key is untouched.
bool ParseKeyName(const std::string& name, uint32_t& key, uint32_t& modifiers) {
    std::string rest = Lower(name);
    modifiers = 0;
    // A plus sign at the very end is not a separator, so "ctrl+" stays whole and fails the lookup.
    for (size_t plus; (plus = rest.find('+')) != std::string::npos && plus + 1 < rest.size();) {
        std::string mod = rest.substr(0, plus);
        if (mod == "ctrl") modifiers |= KEYMOD_CTRL;
        else if (mod == "shift") modifiers |= KEYMOD_SHIFT;
        else return false;
        rest = rest.substr(plus + 1);
    }
    return KeyByName(rest, key);
}
