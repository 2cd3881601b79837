// Loading a one-hour recording with sound: the whole drop, and apart from
// it the time that reading and converting the sound takes by itself.
//   bench_view_load
// The recording: 108,000 frames (30 fps, 1 hour), 44.1 kHz stereo PCM.
#include "media/audio.h"
#include "platform/avi.h"
#include "project/project.h"
#include "view_bench.h"

using namespace viewbench;

namespace {

// The sound of the file read on its own, into a slot the load does not use.
double SoundReadMs(const std::string& path) {
    const uint32_t slot = kMaxElements - 1;
    AviFile* file = nullptr;
    if (AVIFileOpen(&file, path, OF_READ_SHARE_DENY_WRITE) != AVIERR_OK) return -1;
    AviStream* audio = nullptr;
    AVIFileGetStream(file, &audio, streamtypeAUDIO, 0);
    auto t0 = Clock::now();
    WaveFormat fmt;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    GetAudioData(slot, audio, fmt, data, size);
    double ms = MsSince(t0);
    std::printf("sound: bytes=%u\n", size);
    CloseFileMapBuf(LoadWaveBuf[slot]);
    if (audio) AVIStreamRelease(audio);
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
    std::printf("load: frames=%u sound_bytes=%u load_ms=%.0f sound_read_ms=%.0f load_without_sound_ms=%.0f\n",
                LoadFrSuu[0], LoadWaveSize[0], loadMs, soundMs, loadMs - soundMs);
    Stop(work);
    return 0;
}
