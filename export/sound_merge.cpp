// The sound of the segments saved with the play list's frames into the
// output in one pass: the video is an editable stream of the segments'
// pieces, copied chunk by chunk straight from the sources, and so is the
// sound where it lies in the sources as PCM of the output's format; other
// sound is joined into "new.wav" first.  Without sound, "new.avi" from the
// lossless writer is the output.
// Every segment's sound is cut at the sample where its first and its
// one-past-last frame start, so the sound of the output stays on its frames
// however many segments there are.
#include <algorithm>
#include <string>
#include <vector>

#include "app/shell.h"
#include "destinations/destinations.h"
#include "export/avisave_text.h"
#include "export/export.h"
#include "media/audio.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

constexpr const char* kWavCaption = "new.wav";
constexpr const char* kSaveCaption = "AviHozon";

// The sound a segment plays: frames from..to (one past the last) of element el.
struct SoundSlice {
    uint32_t el = 0;
    uint64_t from = 0;
    uint64_t to = 0;
};

// The output's sound: this rate and channel count, 16-bit.
struct OutFormat {
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint32_t Block() const { return uint32_t(channels) * 2; }
};

// A re-encoded piece plays frames of its source element: the sound is that element's.
SoundSlice SegmentSound(uint32_t k) {
    const uint32_t el = glKukanElNum[k];
    const uint64_t s = glKukanStartInEl[k];
    const uint64_t e = s + KukanLength(k);
    const int32_t moto = el < uint32_t(kElementSlots) ? glPieceMotoEl[el] : -1;
    if (moto < 0 || moto >= kElementSlots) return {el, s, e};
    return {uint32_t(moto), glPieceMotoFr[el] + s, glPieceMotoFr[el] + e};
}

bool HasSound(uint32_t el) {
    const WaveFormat& f = LoadWaveFmt[el];
    const bool depth = f.bitsPerSample == 8 || f.bitsPerSample == 16 || f.bitsPerSample == 24 || f.bitsPerSample == 32;
    return LoadpAviAudio[el] && depth && f.channels > 0 && f.samplesPerSec > 0 &&
           f.blockAlign == f.channels * (f.bitsPerSample / 8) && LoadWaveSize[el] >= f.blockAlign;
}

// The format of the first sound in play-list order: the output begins with
// it, so that sound is copied as it is.
bool FirstSoundFormat(OutFormat& out) {
    for (uint32_t k = 0; k < glKukanSuu; ++k) {
        const uint32_t el = SegmentSound(k).el;
        if (!HasSound(el)) continue;
        out = {LoadWaveFmt[el].samplesPerSec, LoadWaveFmt[el].channels};
        return true;
    }
    return false;
}

uint64_t SliceBytes(const SoundSlice& s, const OutFormat& out) {
    const int64_t n = FrameToSample(s.el, s.to, out.rate) - FrameToSample(s.el, s.from, out.rate);
    return n > 0 ? uint64_t(n) * out.Block() : 0;
}

uint64_t TotalBytes(const OutFormat& out) {
    uint64_t total = 0;
    for (uint32_t k = 0; k < glKukanSuu; ++k) total += SliceBytes(SegmentSound(k), out);
    return total;
}

bool WriteZeros(OutFile& f, uint64_t bytes) {
    static const std::vector<uint8_t> zeros(1 << 16, 0);
    while (bytes > 0) {
        const size_t n = size_t(std::min<uint64_t>(bytes, zeros.size()));
        if (!OutFileWrite(f, zeros.data(), n)) return false;
        bytes -= n;
    }
    return true;
}

// `bytes` of element el's sound from byte `from`, then silence up to `want`:
// a sound that ends before its segment leaves the rest silent.
bool WritePadded(OutFile& f, uint32_t el, uint64_t from, uint64_t bytes, uint64_t want, std::string& why) {
    bytes = std::min(bytes, want);
    // Pieces small enough to stay in the processor's cache on their way.
    constexpr uint64_t kPiece = 1 << 20;
    std::vector<uint8_t> piece(size_t(std::min(kPiece, bytes)));
    for (uint64_t at = 0; at < bytes; at += kPiece) {
        const uint64_t n = std::min(kPiece, bytes - at);
        if (!ReadWave(el, from + at, piece.data(), n)) {
            why = "音声を読み込めませんでした。";
            return false;
        }
        if (!OutFileWrite(f, piece.data(), size_t(n))) return false;
    }
    return WriteZeros(f, want - bytes);
}

// Writes the slice's sound in the output format.  False with `why` set.
bool WriteSlice(OutFile& f, const SoundSlice& s, const OutFormat& out, std::string& why) {
    why = "new.wav を書き込めませんでした。ディスクの空きが足りないかもしれません。";
    const uint64_t want = SliceBytes(s, out);
    if (!HasSound(s.el)) return WriteZeros(f, want);
    const WaveFormat& fmt = LoadWaveFmt[s.el];
    const uint64_t have = LoadWaveSize[s.el] / fmt.blockAlign;
    const uint64_t a = std::min<uint64_t>(uint64_t(FrameToSample(s.el, s.from, fmt.samplesPerSec)), have);
    const uint64_t b = std::min<uint64_t>(uint64_t(FrameToSample(s.el, s.to, fmt.samplesPerSec)), have);
    const uint64_t from = a * fmt.blockAlign;
    const uint64_t bytes = b > a ? (b - a) * fmt.blockAlign : 0;
    if (fmt.samplesPerSec == out.rate && fmt.channels == out.channels && fmt.bitsPerSample == 16)
        return WritePadded(f, s.el, from, bytes, want, why);
    std::vector<uint8_t> data(static_cast<size_t>(bytes)), converted;
    if (!ReadWave(s.el, from, data.data(), bytes)) {
        why = "音声を読み込めませんでした。";
        return false;
    }
    if (!SoundConvertPcm(fmt.samplesPerSec, fmt.channels, fmt.bitsPerSample, data.data(), data.size(), out.rate,
                         out.channels, converted)) {
        why = "音声の形式を変換できませんでした。";
        return false;
    }
    const uint64_t n = std::min<uint64_t>(converted.size(), want);
    return OutFileWrite(f, converted.data(), size_t(n)) && WriteZeros(f, want - n);
}

// "new.wav" streamed slice by slice.  False after the message (the file is deleted).
bool WriteNewWav(const OutFormat& out, uint64_t total) {
    OutFile f;
    bool ok = WaveFileCreate(f, kNewWavFile, uint32_t(total), out.channels, out.rate, 16);
    std::string why = "new.wav を作れませんでした。";
    SaveProgressBegin("音声をまとめています", glKukanSuu);
    for (uint32_t k = 0; ok && k < glKukanSuu; ++k)
        ok = WriteSlice(f, SegmentSound(k), out, why) && SaveProgressStep(k + 1);
    if (WaveFileFinish(f, uint32_t(total), ok)) return true;
    SaveFailed(why, kWavCaption);
    return false;
}

// "new.avi" alone becomes the output.
MergeResult MoveVideoAlone() {
    if (HozonOutputName().empty()) {
        glLastSaveOutcome = SaveOutcome::Failed;
        return MergeResult::Failed;
    }
    if ((glMoviPos == 0 && !AviTemplateStep()) || !AviWriteNewAvi()) return MergeResult::Failed;
    if (FileToDeskTopFileNamePlusE(kNewAviFile)) return MergeResult::VideoOnly;
    SaveFailed("new.avi を保存先に移せませんでした。", "ZelkamEdit");
    return MergeResult::Failed;
}

// "new.wav" was written but does not open as a stream: the video is saved
// alone, and the user hears why it is silent.
MergeResult SoundOpenFailed() {
    MessageBox(MainWnd, "new.wav を開けませんでした。音声なしで保存します。", "AVIStreamOpenFromFile WAV 失敗",
               MB_OK | MB_TOPMOST);
    return MoveVideoAlone();
}

// Segment k's frames put at the end of the play-list stream; false after the
// message when its element's stream does not hold them all.
bool PasteSegment(AviStream* video, uint32_t k, int32_t at) {
    const uint32_t el = glKukanElNum[k];
    AviStream* source = LoadpAviVideo[el];
    int32_t pasted = 0;
    if (source) EditStreamPaste(video, &at, &pasted, source, AVIStreamStart(source) + int32_t(glKukanStartInEl[k]),
                                int32_t(KukanLength(k)));
    if (uint32_t(pasted) == KukanLength(k)) return true;
    SaveFrameUnreadable(el, uint64_t(glKukanStartInEl[k]) + uint32_t(pasted));
    return false;
}

// The play list as one editable stream, a piece per segment.  It keeps the
// head element's description, as the template gave "new.avi".
AviStream* PlayListVideo() {
    AviStream* video = nullptr;
    if (CreateEditableStream(&video, LoadpAviVideo[glHozonMotoEl]) != AVIERR_OK) {
        SaveFailed("CreateEditableStream 失敗", kSaveCaption);
        return nullptr;
    }
    int32_t start = AVIStreamStart(video), length = AVIStreamLength(video);
    EditStreamCut(video, &start, &length, nullptr);
    int32_t at = start;
    for (uint32_t k = 0; k < glKukanSuu; ++k) {
        if (KukanLength(k) == 0) continue;
        if (!PasteSegment(video, k, at)) {
            AVIStreamRelease(video);
            return nullptr;
        }
        at += int32_t(KukanLength(k));
    }
    return video;
}

bool FrameReadable(uint32_t el, uint32_t idx, std::vector<uint8_t>& buf) {
    int32_t bytes = 0;
    AviStream* s = LoadpAviVideo[el];
    if (AVIStreamRead(s, int32_t(idx), 1, nullptr, 0, &bytes, nullptr) != AVIERR_OK) return false;
    buf.resize(size_t(std::max(bytes, 1)));
    int32_t got = 0;
    return AVIStreamRead(s, int32_t(idx), 1, buf.data(), int32_t(buf.size()), &got, nullptr) == AVIERR_OK &&
           got == bytes;
}

// After a failed read: the message names the first play-list frame that
// cannot be read, else the save's own words.
void ReadFailed() {
    std::vector<uint8_t> buf;
    for (uint32_t k = 0; k < glKukanSuu; ++k)
        for (uint32_t j = 0; j < KukanLength(k); ++j) {
            const uint32_t idx = glKukanStartInEl[k] + j;
            if (FrameReadable(glKukanElNum[k], idx, buf)) continue;
            SaveFrameUnreadable(glKukanElNum[k], idx);
            return;
        }
    SaveFailed(AviSaveVFailedText(AVIERR_FILEREAD), "");
}

MergeResult SaveMerged(AviStream* video, AviStream* sound) {
    const std::string to = HozonOutputName();
    if (to.empty()) {
        glLastSaveOutcome = SaveOutcome::Failed;
        return MergeResult::Failed;
    }
    AviStream* streams[2] = {video, sound};
    const int rc = AVISaveV(to, 2, streams, nullptr, SaveProgressChunks);
    if (rc == AVIERR_FILEREAD) {
        ReadFailed();
        return MergeResult::Failed;
    }
    if (rc != AVIERR_OK) {
        SaveFailed(AviSaveVFailedText(rc), "");
        return MergeResult::Failed;
    }
    glLastSaveOutput = to;
    return MergeResult::Merged;
}

// The slice as samples a..b of its element's own sound stream, when they lie
// there whole as PCM of the output's format.
AviStream* SliceInPlace(const SoundSlice& s, const OutFormat& out, int64_t& a, int64_t& b) {
    AviStream* stream = HasSound(s.el) ? WaveStreamInPlace(s.el) : nullptr;
    const WaveFormat& f = LoadWaveFmt[s.el];
    if (!stream || f.samplesPerSec != out.rate || f.channels != out.channels || f.bitsPerSample != 16) return nullptr;
    AviStreamInfo info;
    // The stream's positions must be sample blocks at the sound's own rate, from 0.
    if (AVIStreamInfo(stream, &info) != AVIERR_OK || info.start != 0 ||
        uint64_t(info.rate) != uint64_t(info.scale) * f.samplesPerSec)
        return nullptr;
    a = FrameToSample(s.el, s.from, out.rate);
    b = FrameToSample(s.el, s.to, out.rate);
    return a <= b && b <= AVIStreamLength(stream) ? stream : nullptr;
}

// The segments' sound as pieces of their elements' sound streams; nullptr
// when a slice does not lie whole in one (it needs silence or conversion).
AviStream* PlayListSound(const OutFormat& out) {
    AviStream* sound = nullptr;
    int32_t at = 0;
    for (uint32_t k = 0; k < glKukanSuu; ++k) {
        int64_t a = 0, b = 0;
        AviStream* from = KukanLength(k) ? SliceInPlace(SegmentSound(k), out, a, b) : nullptr;
        if (KukanLength(k) == 0 || (from && a == b)) continue;
        if (!from || (!sound && CreateEditableStream(&sound, from) != AVIERR_OK)) {
            AVIStreamRelease(sound);
            return nullptr;
        }
        if (at == 0) {
            int32_t start = AVIStreamStart(sound), length = AVIStreamLength(sound);
            EditStreamCut(sound, &start, &length, nullptr);
        }
        int32_t pasted = 0;
        EditStreamPaste(sound, &at, &pasted, from, int32_t(a), int32_t(b - a));
        if (pasted != b - a) {
            AVIStreamRelease(sound);
            return nullptr;
        }
        at += pasted;
    }
    return sound;
}

MergeResult MergeWith(AviStream* sound) {
    AviStream* video = PlayListVideo();
    const MergeResult result = video ? SaveMerged(video, sound) : MergeResult::Failed;
    AVIStreamRelease(video);
    AVIStreamRelease(sound);
    return result;
}

MergeResult MergeStreams() {
    AviStream* sound = nullptr;
    if (AVIStreamOpenFromFile(&sound, kNewWavFile, streamtypeAUDIO, 0, OF_READ_SHARE_DENY_WRITE) != AVIERR_OK ||
        !sound)
        return SoundOpenFailed();
    return MergeWith(sound);
}

// Bytes the output takes: the play list's video chunks and the sound, with
// a chunk header and index entries for each frame's chunks.
uint64_t OutputBytes(uint64_t soundBytes) {
    uint64_t bytes = soundBytes + (64 << 10);
    for (uint32_t k = 0; k < glKukanSuu; ++k) {
        AviStream* video = LoadpAviVideo[glKukanElNum[k]];
        for (uint32_t j = 0; video && j < KukanLength(k); ++j) {
            int32_t size = 0;
            AVIStreamRead(video, AVIStreamStart(video) + int32_t(glKukanStartInEl[k] + j), 1, nullptr, 0, &size, nullptr);
            bytes += uint64_t(std::max(size, 0)) + 64;
        }
    }
    return bytes;
}

// False after the message when the destination cannot take the output.
bool RoomForOutput(uint64_t soundBytes) {
    const int64_t free = FolderFreeBytes(glHozonSakiPath);
    const uint64_t need = OutputBytes(soundBytes);
    if (free < 0 || uint64_t(free) >= need) return true;
    SaveFailed("保存先の空きが足りません。保存には約" + std::to_string(need >> 20) + " MB必要ですが、空きは" +
                   std::to_string(uint64_t(free) >> 20) + " MBです。",
               kSaveCaption);
    return false;
}

} // namespace

bool PlayListHasSound() {
    OutFormat out;
    return FirstSoundFormat(out) && TotalBytes(out) > 0;
}

MergeResult AviSoundMerge() {
    DeleteFilePath(kNewWavFile);
    OutFormat out;
    if (!FirstSoundFormat(out)) return MoveVideoAlone();
    const uint64_t total = TotalBytes(out);
    if (total == 0) return MoveVideoAlone();
    if (!RoomForOutput(total)) return MergeResult::Failed;
    if (AviStream* sound = PlayListSound(out)) return MergeWith(sound);
    if (total > kWaveDataMax) {
        SaveFailed("音声が長すぎて1つのWAVファイルに収まりません。", kWavCaption);
        return MergeResult::Failed;
    }
    if (!WriteNewWav(out, total)) return MergeResult::Failed;
    return MergeStreams();
}
