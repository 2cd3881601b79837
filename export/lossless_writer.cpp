// The lossless writer: every play-list frame's compressed bytes copied into
// "new.avi" under the template header.  The AVI library lays the file out
// (its 'idx1', and past the first RIFF's limit OpenDML); this side says
// which frames go, which of them are key frames, and tells the user when
// something goes wrong.
//
// The chunk sizes of the whole play list are read first: a frame that
// cannot be read is known before anything is written.
#include <algorithm>
#include <string>
#include <vector>

#include "export/export.h"
#include "media/media.h"
#include "platform/bytes.h"
#include "project/project.h"

int64_t FileSize;
uint64_t glNewAviSize;
int32_t glGamenWidth;
int32_t glGamenHeight;
std::vector<AviIndexEntry> glNewIdx1;
uint64_t TrueVideoSize;

namespace {

constexpr const char* kCaption = "AviHozon";
constexpr const char* kDiskText = "new.avi を書き込めませんでした。ディスクの空きを確かめてください。";
constexpr const char* kTemplateText = "AviHeaderRead 失敗";
constexpr const char* kTooLargeText = "new.avi が大きすぎて書けません。";

// Element whose frames after the current one hold no key frame (-1: none);
// forgotten at the start of every segment.
int32_t gKeyLessEl = -1;

// One play-list frame: its element, the frame in the element, and whether a
// segment starts with it.
struct PlayFrame {
    uint32_t el;
    uint32_t idx;
    bool segmentStart;
};

std::vector<PlayFrame> PlayListFrames() {
    std::vector<PlayFrame> frames;
    frames.reserve(glPlayListFrSuu);
    for (uint32_t k = 0; k < glKukanSuu; ++k) {
        const uint32_t count = KukanLength(k);
        for (uint32_t j = 0; j < count; ++j) frames.push_back({glKukanElNum[k], glKukanStartInEl[k] + j, j == 0});
    }
    return frames;
}

bool FrameSize(const PlayFrame& f, uint32_t& size) {
    int32_t bytes = 0;
    AviStream* stream = LoadpAviVideo[f.el];
    if (!stream || AVIStreamRead(stream, int32_t(f.idx), 1, nullptr, 0, &bytes, nullptr) != AVIERR_OK || bytes < 0)
        return false;
    size = uint32_t(bytes);
    return true;
}

bool FrameReadable(const PlayFrame& f, std::vector<uint8_t>& buf) {
    uint32_t size = 0;
    if (!FrameSize(f, size)) return false;
    buf.resize(std::max<size_t>(size, 1));
    int32_t got = 0;
    return AVIStreamRead(LoadpAviVideo[f.el], int32_t(f.idx), 1, buf.data(), int32_t(buf.size()), &got, nullptr) ==
               AVIERR_OK &&
           uint32_t(got) == size;
}

// The message names the first frame that cannot be read.
void ReadFailed(const std::vector<PlayFrame>& frames) {
    std::vector<uint8_t> buf;
    for (const PlayFrame& f : frames) {
        if (FrameReadable(f, buf)) continue;
        SaveFrameUnreadable(f.el, f.idx);
        return;
    }
    SaveFailed(kDiskText, kCaption);
}

// The template's video format block, the output's own.
std::vector<uint8_t> TemplateFormat() {
    const std::vector<uint8_t>& t = glAviHeaderBuf;
    auto at = [&t](uint64_t p) { return p + 4 > t.size() ? 0u : Le32(t.data() + p); };
    const uint64_t strlEnd = std::min<uint64_t>(88 + 8 + uint64_t(at(92)), t.size());
    for (uint64_t p = 100; p + 8 <= strlEnd; p += 8 + uint64_t(at(p + 4)) + (at(p + 4) & 1)) {
        if (at(p) != FourCC('s', 't', 'r', 'f')) continue;
        const uint64_t end = std::min<uint64_t>(p + 8 + at(p + 4), strlEnd);
        return std::vector<uint8_t>(t.begin() + int64_t(p + 8), t.begin() + int64_t(end));
    }
    return {};
}

// The frames as the copy takes them: their chunks, sizes and key marks, and
// for 8-bit video the palette changes that make each frame show with the
// palette it has in its own file.  False after the message for a frame
// that cannot be read.
bool FramesToCopy(const std::vector<PlayFrame>& frames, std::vector<AviFrameCopy>& copy) {
    copy.resize(frames.size());
    std::vector<uint8_t> palette = TemplateFormat();
    for (size_t i = 0; i < frames.size(); ++i) {
        const PlayFrame& f = frames[i];
        AviFrameCopy& c = copy[i];
        c.stream = LoadpAviVideo[f.el];
        c.pos = int32_t(f.idx);
        if (!FrameSize(f, c.bytes)) {
            SaveFrameUnreadable(f.el, f.idx);
            return false;
        }
        LoadNowIndex[f.el] = f.idx;
        if (f.segmentStart) gKeyLessEl = -1;
        c.key = NextKeyFrameIndex(f.el, f.idx) != 0;
        bool follows = i > 0 && frames[i - 1].el == f.el && frames[i - 1].idx + 1 == f.idx;
        AviStreamPaletteChangesBefore(c.stream, c.pos, follows, palette, c.palettesBefore);
    }
    return true;
}

void ComputeEstimate() {
    uint32_t moto = glHozonMotoEl;
    FileSize = FileSizeOf(LoadPath[moto]);
    double estimate = double(FileSize) * 1.2 * double(glPlayListFrSuu) / double(std::max(LoadFrSuu[moto], 1u));
    glNewAviSize = estimate > 0 ? uint64_t(estimate) : 0;
}

} // namespace

int NextKeyFrameIndex(uint32_t el, uint32_t idx) {
    if (idx == 0) return 1;
    if (int32_t(el) == gKeyLessEl) return 0;
    int32_t next = AVIStreamFindSample(LoadpAviVideo[el], int32_t(idx), FIND_NEXT_KEY);
    if (next < 0) gKeyLessEl = int32_t(el);
    // The flag goes with the chunk: a key frame's chunk may come before the frame.
    return next >= 0 && AviStreamChunkIsKey(LoadpAviVideo[el], int32_t(idx));
}

int AviWriteNewAvi() {
    glNowIndex = 0;
    ResolvePlayListIndex();
    glNewIdx1.clear();
    TrueVideoSize = 0;
    DeleteFilePath(kNewAviFile);
    const std::vector<PlayFrame> frames = PlayListFrames();
    std::vector<AviFrameCopy> copy;
    if (!FramesToCopy(frames, copy)) return 0;
    ComputeEstimate();
    SaveProgressBegin("保存しています", copy.size());
    const int err = AviCopyFramesUnder(kNewAviFile, glAviHeaderBuf, uint32_t(std::max(glMoviPos, 0)), copy,
                                       SaveProgressChunks, glNewIdx1, TrueVideoSize);
    if (err == AVIERR_OK) return 1;
    if (err == AVIERR_BADFORMAT) SaveFailed(kTemplateText, kCaption);
    else if (err == AVIERR_UNSUPPORTED) SaveFailed(kTooLargeText, kCaption);
    else if (err == AVIERR_FILEREAD) ReadFailed(frames);
    else SaveFailed(kDiskText, kCaption);
    return 0;
}
