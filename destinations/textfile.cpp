// Small settings-file routines shared with the window-position files.
#include <cerrno>
#include <fcntl.h>
#include <iconv.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>

#include "app/shell.h"
#include "destinations/destinations.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

// Opens a regular file for reading; a folder cannot be opened, as on the
// original platform.  `sized` tells whether its size could be taken.
int OpenForReading(std::string_view path, bool& sized) {
    int fd = open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat info {};
    sized = fstat(fd, &info) == 0;
    if (sized && !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads to the end; false on a read error.
bool ReadToEnd(int fd, std::string& bytes) {
    char chunk[65536];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.append(chunk, static_cast<size_t>(got));
    }
}

// A settings file is replaced whole or not at all: the text goes to a new
// file beside it, reaches the disk, and is renamed over the old one, so a
// full disk leaves the old file as it was.  Only a regular file is replaced:
// a FIFO or device of that name would block or swallow the text, and counts
// as a failure.
bool ReplaceSettingsFile(std::string_view path, const char* data, size_t length) {
    std::string target(path);
    struct stat old {};
    if (stat(target.c_str(), &old) == 0 ? !S_ISREG(old.st_mode) : errno != ENOENT) return false;
    std::string temp = target + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = FdWriteAll(fd, data, length);
    if (!ok) SleepMs(30);
    ok = ok && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

// Length of the UTF-8 sequence starting at s[i], 0 when it is not valid
// (overlong forms, surrogates and values past U+10FFFF included).
size_t Utf8SequenceLength(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) length = 3;
    else if (c >= 0xF0 && c <= 0xF4) length = 4;
    else return 0;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
    if (i + length > s.size()) return 0;
    unsigned char second = static_cast<unsigned char>(s[i + 1]);
    if (second < low || second > high) return 0;
    for (size_t k = 2; k < length; ++k) {
        unsigned char next = static_cast<unsigned char>(s[i + k]);
        if (next < 0x80 || next > 0xBF) return 0;
    }
    return length;
}

bool IsValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t length = Utf8SequenceLength(s, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// CP932 to UTF-8; false when a byte is no CP932 character.
bool Cp932ToUtf8(std::string_view bytes, std::string& out) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    std::string in(bytes);
    char* src = in.data();
    size_t srcLeft = in.size();
    char buffer[4096];
    bool ok = true;
    while (ok && srcLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        ok = rc != static_cast<size_t>(-1) || errno == E2BIG;
    }
    iconv_close(cd);
    return ok;
}

// Lines read from CP932, by their UTF-8 text: written back as they were read.
std::map<std::string, std::string, std::less<>> g_readAsCp932;

// One line: UTF-8 as it is, else CP932 (files of older installs), else its
// bytes as they are, which is what Linux allows in a folder name.
std::string SettingsLineToUtf8(std::string_view line) {
    if (IsValidUtf8(line)) return std::string(line);
    std::string text;
    if (!Cp932ToUtf8(line, text)) return std::string(line);
    g_readAsCp932[text] = std::string(line);
    return text;
}

} // namespace

std::string SettingsTextToUtf8(std::string_view bytes) {
    std::string text;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = std::min(bytes.find_first_of("\r\n", start), bytes.size());
        text += SettingsLineToUtf8(bytes.substr(start, end - start));
        size_t next = std::min(bytes.find_first_not_of("\r\n", end), bytes.size());
        text.append(bytes.substr(end, next - end));
        start = next;
    }
    return text;
}

std::string SettingsLineAsRead(std::string_view text) {
    auto it = g_readAsCp932.find(text);
    return it == g_readAsCp932.end() ? std::string(text) : it->second;
}

bool FileReadAll(std::string_view path, std::string& bytes) {
    bytes.clear();
    bool sized = false;
    int fd = OpenForReading(path, sized);
    if (fd < 0) return false;
    if (!ReadToEnd(fd, bytes)) bytes.clear();
    close(fd);
    return true;
}

void FileReadLine(std::string& dest, std::string_view path, uint32_t line) {
    bool sized = false;
    int fd = OpenForReading(path, sized);
    if (fd < 0) return;
    if (!sized) {
        MessageBox(MainWnd, "FileSize=-1 " + std::to_string(fd), "", MB_OK);
        close(fd);
        return;
    }
    std::string raw;
    bool read = ReadToEnd(fd, raw);
    close(fd);
    if (!read) raw.clear();
    std::string text = SettingsTextToUtf8(raw.substr(0, raw.find('\0')));

    // A CR or LF ends a line and takes one more CR or LF right after it into
    // the same break.
    std::string result;
    uint32_t counter = 0;
    for (size_t i = 0; i < text.size() && counter <= line; ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) ++i;
            ++counter;
            continue;
        }
        if (counter == line && static_cast<unsigned char>(c) > 31) result += c;
    }
    dest = result;
}

size_t FileWriteText(std::string_view path, std::string_view text) {
    return ReplaceSettingsFile(path, text.data(), text.size()) ? text.size() : 0;
}

size_t FileWriteMy2(std::string_view path, const char* data, size_t length) {
    if (ReplaceSettingsFile(path, data, length)) return length;
    MessageBox(MainWnd, "FileWriteMy2 INVALID_HANDLE_VALUE", "", MB_OK);
    return 0;
}
