// libFuzzer target: any bytes opened as an AVI file must be refused or read
// without a crash, a hang or an allocation beyond the file's size.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/avi.h"

namespace {

void ReadEverything(AviStream* s) {
    int32_t start = AVIStreamStart(s);
    int32_t length = AVIStreamLength(s);
    int32_t size = 0;
    AVIStreamReadFormat(s, 0, nullptr, &size);
    std::vector<uint8_t> buffer;
    for (int32_t i = 0; i < length && i < 4096; ++i) {
        int32_t bytes = 0;
        if (AVIStreamRead(s, start + i, 1, nullptr, 0, &bytes, nullptr) != 0) continue;
        buffer.resize(size_t(bytes) + 1);
        AVIStreamRead(s, start + i, 1, buffer.data(), bytes, &bytes, nullptr);
        AVIStreamFindSample(s, start + i, FIND_KEY);
        AVIStreamFindSample(s, start + i, FIND_NEXT_KEY);
    }
    int32_t bytes = 0;
    if (length > 0 && AVIStreamRead(s, start, length, nullptr, 0, &bytes, nullptr) == 0) {
        buffer.resize(size_t(bytes) + 1);
        AVIStreamRead(s, start, length, buffer.data(), bytes, &bytes, nullptr);
    }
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
            ReadEverything(s);
            AviStream* edit = nullptr;
            if (CreateEditableStream(&edit, s) == 0) {
                int32_t start = 1, length = 2;
                AviStream* cut = nullptr;
                if (EditStreamCut(edit, &start, &length, &cut) == 0) ReadEverything(cut);
                AVIStreamRelease(cut);
                ReadEverything(edit);
                AVIStreamRelease(edit);
            }
            AVIStreamRelease(s);
        }
        AVIFileRelease(file);
    }
    close(fd);
    return 0;
}
