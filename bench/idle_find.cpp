// The idle search on a one-hour, 1 GB screen recording (H.264-like chunk
// sizes at 30 fps, key frames every 300, half of it still and silent; 44.1 kHz
// stereo PCM), beside `cat FILE > /dev/null` of the same file, warm cache,
// one run each.  Then the same as an all-key recording (MJPEG-like), whose
// still frames are told by their bytes: every chunk of a still part is hashed.  The recording is opened and its sound read first, as the
// loader has done when the user searches.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "idle/idle.h"
#include "media/audio.h"
#include "platform/avi.h"

namespace {

constexpr int32_t kFps = 30;
constexpr int32_t kFrames = kFps * 3600;
constexpr uint32_t kRate = 44100;
constexpr int32_t kMinute = kFps * 60;

// Odd minutes are still and silent, even minutes busy with sound.
bool Busy(int32_t frame) { return (frame / kMinute) % 2 == 0; }

uint32_t ChunkSize(int32_t frame, bool allKeys) {
    if (allKeys) return Busy(frame) ? 4000 + uint32_t(frame * 7919 % 3000) : 5000;
    if (frame % 300 == 0) return 60000;
    if (!Busy(frame)) return 26;
    return 5000 + uint32_t(frame * 7919 % 3000);
}

bool IsKey(int32_t frame, bool allKeys) { return allKeys || frame % 300 == 0; }

bool WriteRecording(const std::string& path, bool allKeys) {
    AviFile* file = nullptr;
    if (AVIFileOpen(&file, path, OF_WRITE_CREATE) != AVIERR_OK) return false;
    AviStreamInfo vi;
    vi.fccType = streamtypeVIDEO;
    vi.fccHandler = allKeys ? FourCC('M', 'J', 'P', 'G') : FourCC('H', '2', '6', '4');
    vi.scale = 1;
    vi.rate = kFps;
    vi.frame = {0, 0, 1920, 1080};
    AviStream* video = nullptr;
    AVIFileCreateStream(file, &video, &vi);
    std::vector<uint8_t> bih(40, 0);
    bih[0] = 40;
    const uint32_t w = 1920, h = 1080;
    std::memcpy(&bih[4], &w, 4);
    std::memcpy(&bih[8], &h, 4);
    bih[12] = 1;
    bih[14] = 24;
    std::memcpy(&bih[16], allKeys ? "MJPG" : "H264", 4);
    AVIStreamSetFormat(video, 0, bih.data(), 40);
    AviStreamInfo ai;
    ai.fccType = streamtypeAUDIO;
    ai.scale = 4;
    ai.rate = kRate * 4;
    ai.sampleSize = 4;
    AviStream* audio = nullptr;
    AVIFileCreateStream(file, &audio, &ai);
    const uint8_t wfx[18] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0, 4, 0, 16, 0, 0, 0};
    AVIStreamSetFormat(audio, 0, wfx, sizeof wfx);
    std::vector<uint8_t> chunk(60000, 0x5A);
    std::vector<int16_t> second(kRate * 2);
    for (int32_t s = 0; s < 3600; ++s) {
        const bool busy = Busy(s * kFps);
        for (uint32_t i = 0; i < kRate; ++i) {
            const int16_t v = busy ? int16_t(3000 * std::sin(i * 0.0627)) : int16_t(i % 3) - 1;
            second[2 * i] = second[2 * i + 1] = v;
        }
        for (int32_t f = s * kFps; f < (s + 1) * kFps; ++f) {
            // A lossy codec's keys of one picture differ; a still all-key picture repeats.
            chunk[0] = allKeys && !busy ? 0 : uint8_t(f);
            if (AVIStreamWrite(video, f, 1, chunk.data(), int32_t(ChunkSize(f, allKeys)),
                               IsKey(f, allKeys) ? AVIIF_KEYFRAME : 0, nullptr, nullptr) != AVIERR_OK)
                return false;
        }
        if (AVIStreamWrite(audio, int32_t(s * kRate), int32_t(kRate), second.data(), int32_t(second.size() * 2), 0,
                           nullptr, nullptr) != AVIERR_OK)
            return false;
    }
    AVIStreamRelease(video);
    AVIStreamRelease(audio);
    return AVIFileRelease(file) == 0;
}

double Seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double CatSeconds(const std::string& path) {
    const std::string command = "cat '" + path + "' > /dev/null";
    if (std::system(command.c_str()) != 0) return -1;  // warms the cache
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return Seconds(t0);
}

// Opens the recording into slot 0 with its sound, as the loader leaves it.
bool Load(const std::string& path) {
    if (AVIFileOpen(&LoadpAviFile[0], path, OF_READ_SHARE_DENY_WRITE) != AVIERR_OK) return false;
    if (AVIFileGetStream(LoadpAviFile[0], &LoadpAviVideo[0], streamtypeVIDEO, 0) != AVIERR_OK) return false;
    if (AVIFileGetStream(LoadpAviFile[0], &LoadpAviAudio[0], streamtypeAUDIO, 0) != AVIERR_OK) return false;
    AVIStreamInfo(LoadpAviVideo[0], &LoadStreamInfo[0]);
    LoadFps[0] = kFps;
    LoadFrSuu[0] = uint32_t(AVIStreamLength(LoadpAviVideo[0]));
    return GetAudioData(0, LoadpAviAudio[0], LoadWaveFmt[0], LoadWaveSize[0]) == 1;
}

// One recording written, searched and removed; false when it could not be.
bool Measure(const char* name, bool allKeys) {
    const std::string path = std::filesystem::temp_directory_path().string() + "/zk-idle-bench.avi";
    if (!WriteRecording(path, allKeys)) {
        std::printf("idle_find: cannot write %s\n", path.c_str());
        return false;
    }
    const double gb = double(std::filesystem::file_size(path)) / 1e9;
    const double cat = CatSeconds(path);
    auto t0 = std::chrono::steady_clock::now();
    if (!Load(path)) {
        std::printf("idle_find: cannot open %s\n", path.c_str());
        return false;
    }
    const double load = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    const std::vector<IdleRange> found = IdleElementStretches(0, IdleSettings{});
    const double search = Seconds(t0);
    std::printf("idle_find %s: %.2f GB, %d frames, %zu stretches found (30 built in)\n", name, gb, kFrames, found.size());
    std::printf("idle_find %s: search %.3f s = %.1f GB of recording per second (target >= 1); cat %.3f s = %.1f GB/s; "
                "open and sound found (the loader's part) %.3f s\n",
                name, search, gb / search, cat, gb / cat, load);
    ReleaseWave(0);
    AVIStreamRelease(LoadpAviAudio[0]);
    AVIStreamRelease(LoadpAviVideo[0]);
    AVIFileRelease(LoadpAviFile[0]);
    std::filesystem::remove(path);
    return true;
}

} // namespace

int main() {
    setvbuf(stdout, nullptr, _IONBF, 0);
    return Measure("H.264-like", false) && Measure("all-key", true) ? 0 : 1;
}
