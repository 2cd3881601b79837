// Joins of unlike recordings: the lossless writer can only copy chunks that
// the first element's format block describes, so every other element's
// video format is compared with it before a save writes anything.
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/shell.h"
#include "export/export.h"
#include "media/media.h"
#include "platform/bytes.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

struct VideoFormat {
    uint32_t compression = 0;
    int32_t width = 0;
    int32_t height = 0; // negative: rows top-down
    uint16_t bits = 0;
    std::vector<uint8_t> extra; // format block past the 40-byte header
};

VideoFormat FormatOf(uint32_t el) {
    VideoFormat f;
    const std::vector<uint8_t> block = ElementVideoFormat(el);
    if (block.size() < 40) return f;
    f.compression = Le32(block.data() + 16);
    f.width = int32_t(Le32(block.data() + 4));
    f.height = int32_t(Le32(block.data() + 8));
    f.bits = uint16_t(block[14] | (block[15] << 8));
    f.extra.assign(block.begin() + 40, block.end());
    return f;
}

// 'h264' and 'H264' name one codec and one chunk layout.
uint32_t UpperFourCC(uint32_t code) {
    uint32_t up = 0;
    for (int i = 0; i < 4; ++i) up |= uint32_t(std::toupper(int((code >> (8 * i)) & 0xFF))) << (8 * i);
    return up;
}

std::string SizeText(const VideoFormat& f) { return std::to_string(f.width) + "×" + std::to_string(std::abs(f.height)); }

// What makes `f`'s chunks unreadable under `first`'s format block, "" when
// nothing.  A palette (8 bits and less) is no obstacle: the lossless writer
// changes palettes between frames.
std::string Differences(const VideoFormat& f, const VideoFormat& first) {
    std::vector<std::string> found;
    if (UpperFourCC(f.compression) != UpperFourCC(first.compression))
        found.push_back("圧縮形式 " + FourCCText(f.compression) + "（最初の動画は " + FourCCText(first.compression) + "）");
    if (f.width != first.width || f.height != first.height)
        found.push_back("画面の大きさ " + SizeText(f) + "（最初の動画は " + SizeText(first) + "）");
    if (f.bits != first.bits)
        found.push_back("色の深さ " + std::to_string(f.bits) + "ビット（最初の動画は " + std::to_string(first.bits) +
                        "ビット）");
    if (found.empty() && first.bits > 8 && f.extra != first.extra) found.push_back("圧縮の設定（形式情報の追加データ）");
    std::string text;
    for (const std::string& d : found) text += (text.empty() ? "" : "、") + d;
    return text;
}

bool Listed(const std::vector<uint32_t>& els, uint32_t el) {
    for (uint32_t e : els)
        if (e == el) return true;
    return false;
}

// One line per unlike element of the play list, in play-list order.
std::string UnlikeLines() {
    const VideoFormat first = FormatOf(glHozonMotoEl);
    std::vector<uint32_t> seen;
    std::string lines;
    for (uint32_t k = 0; k < glKukanSuu; ++k) {
        const uint32_t el = glKukanElNum[k];
        if (el == glHozonMotoEl || Listed(seen, el)) continue;
        seen.push_back(el);
        const std::string d = Differences(FormatOf(el), first);
        if (!d.empty()) lines += "・" + PathFindFileName(LoadPath[el]) + "：" + d + "\r\n";
    }
    return lines;
}

} // namespace

std::vector<uint8_t> ElementVideoFormat(uint32_t el) { return AviStreamFormatBlock(LoadpAviVideo[el], 0); }

bool VideoFormatUnlike(uint32_t el) {
    return el != glHozonMotoEl && !Differences(FormatOf(el), FormatOf(glHozonMotoEl)).empty();
}

int UnlikeFormatsAccepted() {
    ChooseHozonMotoEl();
    const std::string lines = UnlikeLines();
    if (lines.empty()) return 1;
    const std::string text = "（‘ v‘）/ 最初の動画（" + PathFindFileName(LoadPath[glHozonMotoEl]) +
                             "）と形式の違う動画があります。このままつなぐと読めないファイルになります。\r\n\r\n" +
                             lines +
                             "\r\nOK：違う動画の区間を最初の動画の形式で再エンコードして保存します"
                             "（その区間だけ少し劣化します）。\r\nキャンセル：保存しません。";
    return MessageBox(MainWnd, text, "形式の違う動画が混ざっています", MB_OKCANCEL | MB_TOPMOST | MB_ICONQUESTION) == IDOK;
}
