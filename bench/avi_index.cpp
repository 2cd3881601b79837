// Opening and indexing a 100,000-frame AVI (idx1 and OpenDML), index bytes
// per frame, and key-frame search time.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/avi.h"

namespace {

// Also the divisor for bytes per frame and the modulus of the search positions, so both written
// files must hold exactly this many frames.
constexpr int32_t kFrames = 100000;
constexpr int32_t kGop = 30;

bool WriteFile(const std::string& path, uint64_t riffLimit) {
    AviSetRiffLimit(riffLimit);
    AviFile* file = nullptr;
    if (AVIFileOpen(&file, path, OF_WRITE_CREATE) != 0) return false;
    AviStreamInfo info;
    info.fccType = streamtypeVIDEO;
    info.fccHandler = FourCC('X', 'V', 'I', 'D');
    info.scale = 1;
    info.rate = 30;
    info.frame = {0, 0, 320, 240};
    AviStream* s = nullptr;
    AVIFileCreateStream(file, &s, &info);
    std::vector<uint8_t> fmt(40, 0);
    fmt[0] = 40;
    fmt[16] = 'X', fmt[17] = 'V', fmt[18] = 'I', fmt[19] = 'D';
    AVIStreamSetFormat(s, 0, fmt.data(), 40);
    std::vector<uint8_t> frame(200, 0x55);
    // Sizes cycle through 200, 199 and 198 bytes, and frames 0, 30, 60 and so on are keys. That is
    // about 19.9 MB of chunks, far below the 1 GiB limit main passes first and more than four
    // times the 4 MiB one.
    for (int32_t i = 0; i < kFrames; ++i)
        AVIStreamWrite(s, i, 1, frame.data(), int32_t(frame.size() - i % 3), i % kGop ? 0 : AVIIF_KEYFRAME, nullptr, nullptr);
    AVIStreamRelease(s);
    AVIFileRelease(file);
    // The limit is set without naming a file, so it is put back once this one has been released.
    AviSetRiffLimit(0x40000000);
    return true;
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Measure(const char* name, const std::string& path) {
    std::vector<double> times;
    size_t indexBytes = 0;
    for (int run = 0; run < 7; ++run) {
        // Both heap readings lie outside the timed span. Each run overwrites indexBytes, so the
        // last one is reported.
        size_t before = mallinfo2().uordblks;
        auto t0 = std::chrono::steady_clock::now();
        AviFile* file = nullptr;
        AviStream* s = nullptr;
        if (AVIFileOpen(&file, path, OF_READ_SHARE_DENY_WRITE) != 0 || AVIFileGetStream(file, &s, streamtypeVIDEO, 0) != 0) {
            std::printf("%s: open failed\n", name);
            return;
        }
        times.push_back(Ms(std::chrono::steady_clock::now() - t0));
        indexBytes = mallinfo2().uordblks - before;
        if (run == 0 && AVIStreamLength(s) != kFrames) std::printf("%s: %d frames read\n", name, AVIStreamLength(s));
        if (run == 6) {
            auto t1 = std::chrono::steady_clock::now();
            int64_t sum = 0;
            // 7919 shares no factor with 100000, so the positions jump about yet reach every
            // frame: 0, 7919, 15838, and 2947 at i = 13. The product passes 7.9 billion, hence 64
            // bits. Printing the sum keeps the calls from being optimised away.
            for (int32_t i = 0; i < 1000000; ++i) sum += AVIStreamFindSample(s, int32_t((int64_t(i) * 7919) % kFrames), i & 1 ? FIND_NEXT_KEY : FIND_PREV_KEY);
            // Milliseconds times 1e6 gives nanoseconds, then divided by the million calls.
            double ns = Ms(std::chrono::steady_clock::now() - t1) * 1e6 / 1000000;
            std::printf("%s: key-frame search %.1f ns per call (checksum %lld)\n", name, ns, (long long)sum);
        }
        // Released in each run, so the next one opens and indexes afresh.
        AVIStreamRelease(s);
        AVIFileRelease(file);
    }
    std::sort(times.begin(), times.end());
    // times[3] is the median only because there are seven runs; change both together.
    std::printf("%s: open+index of %d frames: median %.2f ms, best %.2f ms (target < 50 ms); %.1f bytes of index per frame (target < 32)\n",
                name, kFrames, times[3], times[0], double(indexBytes) / kFrames);
}

} // namespace

int main() {
    setvbuf(stdout, nullptr, _IONBF, 0);
    std::string dir = std::filesystem::temp_directory_path().string();
    std::string idx1 = dir + "/zk-bench-idx1.avi", odml = dir + "/zk-bench-odml.avi";
    if (!WriteFile(idx1, 0x40000000) || !WriteFile(odml, 4 << 20)) return 1;
    Measure("idx1", idx1);
    Measure("OpenDML", odml);
    std::filesystem::remove(idx1);
    std::filesystem::remove(odml);
    return 0;
}
