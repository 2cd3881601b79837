// Header fields checked once when a file is opened, so that no later sum or
// allocation made from them can overflow or run away.
#include <climits>

#include "platform/avi/avi_internal.h"

namespace {

// No codec makes larger pictures; a header that names one is hostile.
constexpr int64_t kMaxFrameSide = 32768;
constexpr int64_t kMaxFramePixels = int64_t(1) << 28;

bool BitmapSizeSound(const std::vector<uint8_t>& format) {
    if (format.size() < 12) return true;
    return FrameSizeSound(int32_t(Le32(format.data() + 4)), BitmapRows(format.data()));
}

// Positions run from start to start + length - 1 in 32 bits.  A start that
// leaves no room for them is no real start: the stream begins at 0.
void ClampStart(AviStreamInfo& info) {
    if (int64_t(info.start) + int64_t(info.length) > INT32_MAX) info.start = 0;
}

} // namespace

bool FrameSizeSound(int64_t width, int64_t height) {
    return width >= 0 && height >= 0 && width <= kMaxFrameSide && height <= kMaxFrameSide &&
           width * height <= kMaxFramePixels;
}

int64_t BitmapRows(const uint8_t* header) {
    int64_t height = int32_t(Le32(header + 8));
    return height < 0 ? -height : height;
}

void CheckOpenedHeaders(AviFile* file) {
    bool sound = FrameSizeSound(file->info.width, file->info.height);
    for (AviStream* s : file->streams) {
        ClampStart(s->info);
        if (s->info.fccType == streamtypeVIDEO) sound = sound && BitmapSizeSound(s->format);
    }
    file->infoRefused = !sound;
}
