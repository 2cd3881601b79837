// Texts of the multimedia error codes, for the boxes of the wave and
// compressor calls.
#include <string>

#include "playback/playback.h"

namespace {

// Turns a numeric multimedia error code into message text: MmErrText handles 0 itself, and for
// other codes has MmErrName scan the table and appends the number to what it returns.
struct MmError {
    uint32_t code;
    const char* text;
};

// The trailing blanks are part of the texts.
const MmError kMmErrors[] = {
    {1, "ERROR"},
    {2, "BADDEVICEID デバイス識別子が無効である "},
    {3, "NOTENABLED"},
    {4, "ALLOCATED リソースは、すでに割り当てられている "},
    {5, "INVALHANDLE デバイスハンドルが無効である  "},
    {6, "NODRIVER デバイスドライバがない"},
    {7, "NOMEM メモリを割り当てられない、またはロックできない "},
    {8, "NOTSUPPORTED"},
    {9, "BADERRNUM"},
    {10, "INVALFLAG"},
    {11, "INVALPARAM"},
    {12, "HANDLEBUSY 別のスレッドがハンドルを使用中である  "},
    {13, "INVALIDALIAS"},
    {14, "BADDB"},
    {15, "KEYNOTFOUND"},
    {16, "READERROR"},
    {17, "WRITEERROR"},
    {18, "DELETEERROR"},
    {19, "VALNOTFOUND"},
    {20, "NODRIVERCB"},
    {64, "MIDIERR_UNPREPARED "},
    {65, "MIDIERR_STILLPLAYING"},
    {66, "MIDIERR_NOMAP "},
    {67, "MIDIERR_NOTREADY　(ﾟﾟ)!準備が整う前にメッセージが送られてきました。"},
    {68, "MIDIERR_NODEVICE"},
    {69, "MIDIERR_INVALIDSETUP"},
    {70, "MIDIERR_BADOPENMODE (ﾟﾟ)!送られたメッセージがおかしいです。"},
    {71, "MIDIERR_DONT_CONTINUE (ﾟﾟ)!続けられません。"},
};

// Searches by code, since the codes jump from 20 to 64 and cannot serve as indices. The result
// points to a string literal, so nobody frees it.
const char* MmErrName(uint32_t code) {
    for (const MmError& e : kMmErrors) {
        if (e.code == code) return e.text;
    }
    // Not null, because MmErrText builds a std::string from it; an unlisted code such as 32 still
    // gets the suffix with its number.
    return "";
}

} // namespace

std::string MmErrText(uint32_t code) {
    if (code == 0) return "";
    // Code 3 gives "NOTENABLED  エラーコード定数＝3".
    return std::string(MmErrName(code)) + "  エラーコード定数＝" + std::to_string(code);
}
