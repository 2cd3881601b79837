// Loading a one-hour recording with sound: the whole drop, and apart from
// it the time that reading and converting the sound takes by itself.
//   bench_view_load
// The recording: 108,000 frames (30 fps, 1 hour), 44.1 kHz stereo PCM.
#include <vector>

#include "platform/avi.h"
#include "project/project.h"
#include "view_bench.h"

using namespace viewbench;

namespace {

// The sound of the file read on its own: every sample from the stream's
// start to its end, as the loader's sound extraction reads it.
double SoundReadMs(const std::string& path) {
    AviFile* file = nullptr;
    if (AVIFileOpen(&file, path, OF_READ_SHARE_DENY_WRITE) != AVIERR_OK) return -1;
    AviStream* audio = nullptr;
    AVIFileGetStream(file, &audio, streamtypeAUDIO, 0);
    if (!audio) return -1;
    auto t0 = Clock::now();
    int32_t start = AVIStreamStart(audio), length = AVIStreamLength(audio);
    int32_t bytes = 0;
    AVIStreamRead(audio, start, length, nullptr, 0, &bytes, nullptr);
    std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
    AVIStreamRead(audio, start, length, buffer.data(), bytes, nullptr, nullptr);
    double ms = MsSince(t0);
    AVIStreamRelease(audio);
    AVIFileRelease(file);
    return ms;
}

} // namespace

int main() {
    std::string hour = Input("hour.avi", "-f lavfi -i color=c=gray:size=160x90:rate=30 -f lavfi "
                                         "-i sine=frequency=440:sample_rate=44100 -t 3600 -c:v mjpeg -q:v 20 "
                                         "-c:a pcm_s16le -ac 2");
    if (hour.empty()) return 1;
    std::string work = Start();
    if (work.empty()) return 1;
    double soundMs = SoundReadMs(hour);
    auto t0 = Clock::now();
    DropAndWait(hour);
    double loadMs = MsSince(t0);
    std::printf("load: frames=%u sound_bytes=%llu load_ms=%.0f sound_read_ms=%.0f load_without_sound_ms=%.0f\n",
                LoadFrSuu[0], (unsigned long long)LoadWaveSize[0], loadMs, soundMs, loadMs - soundMs);
    Stop(work);
    return 0;
}
