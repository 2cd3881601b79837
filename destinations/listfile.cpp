// A list box stored as a text file, one entry per CR LF terminated line.
#include <string>
#include <vector>

#include "destinations/destinations.h"
#include "platform/window.h"

void ListBoxLoadFromFile(WindowId list, std::string_view path) {
    std::string bytes;
    FileReadAll(path, bytes);
    std::string text = SettingsTextToUtf8(bytes);
    ListBoxReset(list);

    // Every CR LF ends an entry, so an empty line stays empty instead of
    // gluing its CR LF to the next entry; empty lines add nothing (the list
    // never holds an empty entry).  A lone CR or LF is part of the text.
    std::vector<std::string> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string entry = text.substr(start, end - start);
        entry = entry.substr(0, entry.find('\0'));
        if (!entry.empty()) entries.push_back(std::move(entry));
        start = end + 2;
    }
    ListBoxAddAll(list, entries);
}

void ListBoxSaveToFile(WindowId list, std::string_view path) {
    std::string text;
    int32_t count = ListBoxCount(list);
    for (int32_t i = 0; i < count; ++i) text += SettingsLineAsRead(ListBoxText(list, i)) + "\r\n";
    // The list is what the user built up: losing it is told.
    FileWriteMy2(path, text.data(), text.size());
}

std::string ListBoxGetSelText(WindowId list) {
    int32_t sel = ListBoxCurSel(list);
    if (sel < 0) return "";
    return ListBoxText(list, sel);
}
