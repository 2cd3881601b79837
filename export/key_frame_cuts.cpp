// Codecs that no encoder here writes can be cut only at key frames: before a
// save starts, the segments that would need a head are named in one box,
// which offers to move each such cut back to the key frame before it.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/shell.h"
#include "export/export.h"
#include "platform/window.h"
#include "project/editing.h"

namespace {

constexpr const char* kCaption = "（；‘ v‘） キーフレームでしか区切れない動画です";

struct StuckCut {
    uint32_t k;
    uint32_t key; // the key frame before the segment's start, in its element
};

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CodecName(uint32_t el) {
    std::string name;
    for (int i = 0; i < 4; ++i) {
        const char c = char((LoadStreamInfo[el].fccHandler >> (8 * i)) & 0xFF);
        if (c > ' ' && c < 0x7F) name += c;
    }
    return name.empty() ? "この圧縮形式" : name;
}

std::string BoxText(const std::vector<StuckCut>& stuck) {
    std::string text = "次の区間の先頭がキーフレームではありません。\n";
    for (const StuckCut& s : stuck) {
        const uint32_t el = glKukanElNum[s.k];
        text += "区間 " + std::to_string(s.k + 1) + "：" + FileNameOf(LoadPath[el]) + " の " +
                std::to_string(glKukanStartInEl[s.k]) + " コマ目（" + CodecName(el) + "）→ " + std::to_string(s.key) +
                " コマ目\n";
    }
    return text + "この圧縮形式は再圧縮できないので、キーフレームでしか区切れません。\n\n"
                  "ＯＫ：区切りを前のキーフレームに動かして保存します。\n"
                  "キャンセル：保存しません。";
}

std::vector<StuckCut> StuckCuts() {
    std::vector<StuckCut> stuck;
    // Opening an encoder costs a few tens of milliseconds: one try per element.
    std::map<uint32_t, bool> encodable;
    for (uint32_t k = 0; k < glKukanSuu; ++k) {
        const uint32_t el = glKukanElNum[k];
        AviStream* video = LoadpAviVideo[el];
        const int32_t start = int32_t(glKukanStartInEl[k]);
        if (!video || KukanHeadLength(k) == 0) continue;
        if (!encodable.count(el)) encodable[el] = AVIStreamCanCompressAt(video, start);
        if (encodable[el]) continue;
        stuck.push_back({k, uint32_t(std::max(AVIStreamFindSample(video, start, FIND_PREV_KEY), 0))});
    }
    return stuck;
}

} // namespace

int KeyFrameCutsCheck() {
    const std::vector<StuckCut> stuck = StuckCuts();
    if (stuck.empty()) return 1;
    if (MessageBox(MainWnd, BoxText(stuck), kCaption, MB_OKCANCEL | MB_TOPMOST | MB_ICONINFORMATION) != IDOK) {
        glLastSaveOutcome = SaveOutcome::Cancelled;
        return 0;
    }
    // From the last: a moved cut may join its segment to the one before.
    for (auto s = stuck.rbegin(); s != stuck.rend(); ++s) KukanStartMoveBack(s->k, s->key);
    return 1;
}
