// libFuzzer target: any bytes opened as an AVI file must be refused or read
// without a crash, a hang or an allocation beyond the file's size.  Beyond the
// container it drives what a drop does: the frame getter decodes a few
// frames, and the sound is converted to PCM.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/avi.h"

namespace {

constexpr int64_t kMostSamplesRead = 4096;
constexpr int32_t kMostSoundBytes = 1 << 20;
// Pictures up to this size are decoded (a 4K picture and more); a larger one
// the header checks let through only spends its time on pixels, as a sound
// past kMostSoundBytes would.
constexpr int64_t kMostPixels = int64_t(1) << 24;

// Positions are summed in 64 bits: a stream's start may lie anywhere.
int32_t At(int32_t start, int64_t offset) { return int32_t(std::min<int64_t>(int64_t(start) + offset, INT32_MAX)); }

void ReadEverything(AviStream* s) {
    const int32_t start = AVIStreamStart(s);
    const int64_t length = std::min<int64_t>(AVIStreamLength(s), INT32_MAX - int64_t(start));
    int32_t size = 0;
    AVIStreamReadFormat(s, 0, nullptr, &size);
    std::vector<uint8_t> buffer;
    for (int64_t i = 0; i < length && i < kMostSamplesRead; ++i) {
        int32_t bytes = 0;
        if (AVIStreamRead(s, At(start, i), 1, nullptr, 0, &bytes, nullptr) != 0 || bytes < 0) continue;
        buffer.resize(size_t(bytes) + 1);
        AVIStreamRead(s, At(start, i), 1, buffer.data(), bytes, &bytes, nullptr);
        AVIStreamFindSample(s, At(start, i), FIND_KEY);
        AVIStreamFindSample(s, At(start, i), FIND_NEXT_KEY);
    }
    int32_t bytes = 0;
    if (length > 0 && AVIStreamRead(s, start, int32_t(length), nullptr, 0, &bytes, nullptr) == 0 && bytes >= 0) {
        buffer.resize(size_t(bytes) + 1);
        AVIStreamRead(s, start, int32_t(length), buffer.data(), bytes, &bytes, nullptr);
    }
}

int64_t FramePixels(AviStream* s) {
    std::vector<uint8_t> format(40, 0);
    int32_t size = int32_t(format.size());
    if (AVIStreamReadFormat(s, 0, format.data(), &size) != 0 && size < 12) return 0;
    int32_t width = 0, height = 0;
    std::copy_n(format.data() + 4, 4, reinterpret_cast<uint8_t*>(&width));
    std::copy_n(format.data() + 8, 4, reinterpret_cast<uint8_t*>(&height));
    return std::abs(int64_t(width)) * std::abs(int64_t(height));
}

// The first frames, a step back and the last frame: a jump, steps and a seek.
void DecodeSomeFrames(AviStream* s) {
    if (FramePixels(s) > kMostPixels) return;
    AviGetFrame* getter = AVIStreamGetFrameOpen(s, 0);
    if (!getter) return;
    const int32_t start = AVIStreamStart(s);
    const int64_t length = AVIStreamLength(s);
    for (int64_t i : {int64_t(0), int64_t(1), int64_t(2), int64_t(0), length - 1})
        if (i >= 0 && i < length) AVIStreamGetFrame(getter, At(start, i));
    AVIStreamGetFrameClose(getter);
}

void ConvertSound(AviStream* s) {
    int32_t size = 0;
    if (AVIStreamReadFormat(s, 0, nullptr, &size) != 0 || size <= 0) return;
    std::vector<uint8_t> format(static_cast<size_t>(size));
    if (AVIStreamReadFormat(s, 0, format.data(), &size) != 0) return;
    const int32_t start = AVIStreamStart(s);
    const int32_t length = int32_t(std::min<int64_t>(AVIStreamLength(s), INT32_MAX - int64_t(start)));
    int32_t bytes = 0;
    if (length <= 0 || AVIStreamRead(s, start, length, nullptr, 0, &bytes, nullptr) != 0) return;
    if (bytes < 0 || bytes > kMostSoundBytes) return;
    std::vector<uint8_t> data(size_t(bytes) + 1);
    if (AVIStreamRead(s, start, length, data.data(), bytes, &bytes, nullptr) != 0) return;
    std::vector<uint8_t> pcm, pcmFormat;
    SoundConvertToPcm(format, data.data(), size_t(bytes), pcm, pcmFormat);
}

void ExerciseStream(AviStream* s) {
    ReadEverything(s);
    AviStreamInfo info;
    if (AVIStreamInfo(s, &info) != 0) return;
    if (info.fccType == streamtypeVIDEO) DecodeSomeFrames(s);
    if (info.fccType == streamtypeAUDIO) ConvertSound(s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = memfd_create("fuzz.avi", 0);
    if (fd < 0) return 0;
    if (write(fd, data, size) != ssize_t(size)) {
        close(fd);
        return 0;
    }
    AviFile* file = nullptr;
    if (AVIFileOpen(&file, "/proc/self/fd/" + std::to_string(fd), OF_READ_SHARE_DENY_WRITE) == 0) {
        AviFileInfo info;
        AVIFileInfo(file, &info);
        AviStream* s = nullptr;
        for (int32_t i = 0; AVIFileGetStream(file, &s, 0, i) == 0; ++i) {
            ExerciseStream(s);
            AviStream* edit = nullptr;
            if (CreateEditableStream(&edit, s) == 0) {
                int32_t start = 1, length = 2;
                AviStream* cut = nullptr;
                if (EditStreamCut(edit, &start, &length, &cut) == 0) ReadEverything(cut);
                AVIStreamRelease(cut);
                ExerciseStream(edit);
                AVIStreamRelease(edit);
            }
            AVIStreamRelease(s);
        }
        AVIFileRelease(file);
    }
    close(fd);
    return 0;
}
