// The stream-edit save: one segment that starts on a key frame, cut out of
// the element's streams and saved without copying frame by frame.
#include <algorithm>
#include <string>

#include "app/shell.h"
#include "export/export.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

constexpr const char* kCaption = "ZezavAzurude";

struct CutStreams {
    AviStream* video = nullptr;
    AviStream* sound = nullptr;
    AviStream* videoPart = nullptr;
    AviStream* soundPart = nullptr;
    ~CutStreams() {
        for (AviStream* s : {video, sound, videoPart, soundPart}) AVIStreamRelease(s);
    }
};

// Position in the sound stream's own units (samples, or chunks of a stream
// without a fixed sample size) at which element frame `frame` starts.
int32_t SoundPosition(uint32_t el, AviStream* sound, uint32_t frame) {
    AviStreamInfo s;
    AVIStreamInfo(sound, &s);
    const AviStreamInfo& v = LoadStreamInfo[el];
    unsigned __int128 den = (unsigned __int128)v.rate * (s.scale ? s.scale : 1);
    if (den == 0) return 0;
    unsigned __int128 num = (unsigned __int128)frame * v.scale * s.rate;
    int64_t pos = int64_t((2 * num + den) / (2 * den));
    return int32_t(std::min<int64_t>(pos, AVIStreamLength(sound)));
}

bool Fail(const char* text, const char* caption = kCaption) {
    MessageBox(MainWnd, text, caption, MB_OK | MB_TOPMOST | MB_ICONERROR);
    glLastSaveOutcome = SaveOutcome::Failed;
    return false;
}

// Editable copies of the element's streams, each cut to the segment.
bool CutOut(uint32_t el, uint32_t first, uint32_t length, CutStreams& c) {
    if (CreateEditableStream(&c.video, LoadpAviVideo[el]) != AVIERR_OK)
        return Fail("CreateEditableStream(ﾟOﾟ)＼(--; ｫｨｫｨ");
    AviStreamInfo info;
    if (AVIStreamInfo(LoadpAviVideo[el], &info) != AVIERR_OK) return Fail("AVIStreamInfo エラー", "AVIStreamInfo");
    if (EditStreamSetInfo(c.video, &info) != AVIERR_OK) return Fail("EditStreamSetInfo(ﾟOﾟ)＼(--; ｫｨｫｨ");
    int32_t start = AVIStreamStart(LoadpAviVideo[el]) + int32_t(first);
    int32_t count = int32_t(length);
    if (EditStreamCut(c.video, &start, &count, &c.videoPart) != AVIERR_OK)
        return Fail("EditStreamCut Video(ﾟOﾟ)＼(--; ｫｨｫｨ");
    AviStream* sound = LoadpAviAudio[el];
    if (!sound) return true;
    int32_t from = SoundPosition(el, sound, first);
    int32_t to = SoundPosition(el, sound, first + length);
    if (to <= from) return true;
    if (CreateEditableStream(&c.sound, sound) != AVIERR_OK) return Fail("CreateEditableStream(ﾟOﾟ)＼(--; ｫｨｫｨ");
    start = AVIStreamStart(sound) + from;
    count = to - from;
    if (EditStreamCut(c.sound, &start, &count, &c.soundPart) != AVIERR_OK)
        return Fail("EditStreamCut Audio(ﾟOﾟ)＼(--; ｫｨｫｨ");
    return true;
}

// PCM is cut at the frame's own sample.  MP3 and ADPCM are cut between
// their frames or blocks, whole ones, at the boundary nearest the frame's
// time: the sound is off by at most half a frame or block, and stays as it
// was recorded instead of growing to PCM.  Other codecs are left to the
// planned save, which decodes them.
bool SoundCutsInWholeUnits(AviStream* sound) {
    if (!sound) return true;
    uint8_t format[2] = {};
    int32_t size = sizeof format;
    AVIStreamReadFormat(sound, 0, format, &size);
    if (size < 2) return false;
    const uint16_t tag = uint16_t(format[0] | (format[1] << 8));
    constexpr uint16_t kPcm = 0x0001, kMsAdpcm = 0x0002, kImaAdpcm = 0x0011, kMp3 = 0x0055;
    return tag == kPcm || tag == kMsAdpcm || tag == kImaAdpcm || tag == kMp3;
}

// Not a case for the cut: more than one segment, the whole file, a start
// that is not a key frame, an end inside B-frames stored after their
// reference, or sound that cannot be cut in whole units.
bool IsStreamEditCase(uint32_t el, uint32_t first, uint32_t length) {
    if (!SoundCutsInWholeUnits(LoadpAviAudio[el])) return false;
    // Chunks in another order than their frames are copied only as the planned save copies them.
    AviStream* video = LoadpAviVideo[el];
    if (!AviStreamPicturesEndAt(video, int32_t(first + length)) ||
        AviStreamKeyChunk(video, int32_t(first)) != int32_t(first))
        return false;
    if (first == 0) return length != LoadFrSuu[el];
    return AVIStreamFindSample(video, int32_t(first), FIND_KEY) == int32_t(first);
}

} // namespace

int32_t AviKeyFrCutHozon() {
    if (glKukanSuu != 1) return 0;
    glNowIndex = glMarkPLIndex[0];
    ResolvePlayListIndex();
    uint32_t el = glKukanElNum[0];
    uint32_t first = glNowIndexInNowEl;
    uint32_t length = glMarkPLIndex[1];
    if (!LoadpAviVideo[el] || !IsStreamEditCase(el, first, length)) return 0;
    std::string path = StreamEditOutputName(GetWindowText(GetDlgItem(MainWnd, IDC_SAVE_NAME)), el);
    if (path.empty()) {
        glLastSaveOutcome = SaveOutcome::Failed;
        return -1;
    }
    CutStreams c;
    if (!CutOut(el, first, length, c)) return -1;
    AviStream* parts[] = {c.videoPart, c.soundPart};
    int err = AVISaveV(path, c.soundPart ? 2 : 1, parts, nullptr, SaveProgressChunks);
    if (err == AVIERR_FILEREAD) {
        SaveFailed(LoadPath[el] + " が読めませんでした。保存中に動画ファイルが変わったか、壊れています。", kCaption);
        return -1;
    }
    if (err != AVIERR_OK) {
        SaveFailed(path + " を書き込めませんでした。ディスクの空きを確かめてください。", kCaption);
        return -1;
    }
    DeleteFilePath(kComAviFile);
    glLastSaveOutput = path;
    PlayEffectSound("刀で切る音？.wav");
    return 1;
}
