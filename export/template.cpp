// The header template: the first frame of the head element's video stream
// saved by the AVI writer, its first 4000 bytes kept for the lossless writer.
#include <algorithm>
#include <cstring>
#include <fstream>

#include "export/export.h"
#include "media/media.h"

int32_t glMoviPos;

namespace {

// First position at or after `from` where the four bytes spell `code`, the
// four lying within the `size` bytes read; -1 when there is none.
int64_t FindCode(const std::vector<uint8_t>& buffer, size_t size, int64_t from, const char* code) {
    if (from < 0) return -1;
    for (size_t p = size_t(from); p + 4 <= size; ++p)
        if (memcmp(buffer.data() + p, code, 4) == 0) return int64_t(p);
    return -1;
}

} // namespace

int32_t AviHeaderRead(std::vector<uint8_t>& buffer, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    if (buffer.size() < kAviHeaderBufSize) buffer.resize(kAviHeaderBufSize);
    std::fill(buffer.begin(), buffer.end(), 0);
    in.read(reinterpret_cast<char*>(buffer.data()), std::streamsize(kAviHeaderBufSize));
    if (in.bad()) return 0;
    // A shorter file is scanned as far as it goes.
    const size_t got = size_t(in.gcount());
    int64_t at = FindCode(buffer, got, 0, "avih");
    at = FindCode(buffer, got, at, "strh");
    at = FindCode(buffer, got, at, "strf");
    at = FindCode(buffer, got, at < 0 ? -1 : at + 4, "movi");
    return at < 0 ? 0 : int32_t(at);
}

namespace {

// The first frame of the stream alone: the header is all that is kept, and
// a copy of the whole stream would cost as much as the save itself.
AviStream* FirstFrameOf(AviStream* video, AviStream*& editable) {
    AviStream* first = nullptr;
    int32_t start = AVIStreamStart(video), length = 1;
    if (CreateEditableStream(&editable, video) != AVIERR_OK) return video;
    if (EditStreamCut(editable, &start, &length, &first) != AVIERR_OK) return video;
    return first;
}

} // namespace

int AviTemplateStep() {
    // Whatever stands at the name goes first, a link as itself, never what
    // it points to: the writer does not replace a file.
    DeleteFilePath(kTemplateFile);
    AviStream* editable = nullptr;
    AviStream* video = FirstFrameOf(LoadpAviVideo[glHozonMotoEl], editable);
    const int saved = AVISaveV(kTemplateFile, 1, &video, nullptr);
    if (video != LoadpAviVideo[glHozonMotoEl]) AVIStreamRelease(video);
    AVIStreamRelease(editable);
    glMoviPos = saved == AVIERR_OK ? AviHeaderRead(glAviHeaderBuf, kTemplateFile) : 0;
    if (glMoviPos == 0) SaveFailed("AviHeaderRead 失敗", "AviEditPre");
    DeleteFilePath(kTemplateFile);
    return glMoviPos != 0;
}
