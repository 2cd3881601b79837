// Mute and split: one whole file's video alone, and its sound as WAV.
#include <algorithm>
#include <string>
#include <vector>

#include "export/avisave_text.h"
#include "export/export.h"
#include "media/audio.h"
#include "platform/system.h"
#include "playback/playback.h"

namespace {

constexpr const char* kCaption = "ZelkamEdit";

// The element's own rate, channels and depth.  A file without sound still
// gets the WAV the user asked for: empty, in the program's usual format, so
// that players open it.
bool WriteElementWave(uint32_t el, const std::string& path) {
    const WaveFormat& f = LoadWaveFmt[el];
    if (LoadWaveSize[el] == 0 || f.channels == 0 || f.samplesPerSec == 0 || f.bitsPerSample == 0)
        return WaveFileWrite(nullptr, 0, path, 2, uint32_t(glWaveSamplesPerSec), glWaveBitsPerSample);
    // A torn last sample would make decoders stop with an error.
    const uint64_t whole = f.blockAlign ? LoadWaveSize[el] - LoadWaveSize[el] % f.blockAlign : LoadWaveSize[el];
    OutFile out;
    bool ok = WaveFileCreate(out, path, whole, f.channels, f.samplesPerSec, f.bitsPerSample);
    constexpr uint64_t kPiece = 1 << 20;
    std::vector<uint8_t> piece(size_t(std::min(kPiece, whole)));
    SaveProgressBegin("音声を書き出しています", (whole + kPiece - 1) / kPiece);
    for (uint64_t at = 0; ok && at < whole; at += kPiece) {
        const uint64_t n = std::min(kPiece, whole - at);
        ok = ReadWave(el, at, piece.data(), n) && OutFileWrite(out, piece.data(), size_t(n)) &&
             SaveProgressStep((at + n + kPiece - 1) / kPiece);
    }
    return WaveFileFinish(out, whole, ok);
}

} // namespace

int AviSeparateToVideoAndWave(uint32_t el, int withSound) {
    const std::string base = SeparationBase();
    if (base.empty()) {
        glLastSaveOutcome = SaveOutcome::Failed;
        return 0;
    }
    const std::string video = base + "Video.avi";
    const std::string wave = base + "Audio.wav";
    AviStream* stream = LoadpAviVideo[el];
    const int rc = AVISaveV(video, 1, &stream, nullptr, SaveProgressChunks);
    if (rc != AVIERR_OK) {
        SaveFailed(AviSaveVFailedText(rc), kCaption);
        return 0;
    }
    // Only the video this save made goes again, never a file that took its name since.
    FileId made;
    const bool known = FileIdOf(video, made);
    if (withSound && !WriteElementWave(el, wave)) {
        if (known) DeleteFileIfSame(video, made);
        SaveFailed(wave + " を書き込めませんでした。ディスクの空きが足りないかもしれません。", kCaption);
        return 0;
    }
    PlayEffectSound("ひょい2.wav");
    glLastSaveOutcome = SaveOutcome::Separated;
    glLastSaveOutput = video;
    return 1;
}
