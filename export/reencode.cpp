// The re-encoding writer: a segment's head decoded and compressed anew with
// the element's own codec.
#include <algorithm>
#include <cstring>

#include "app/shell.h"
#include "platform/bytes.h"
#include "export/export.h"
#include "media/audio.h"
#include "media/filemap.h"
#include "platform/graphics.h"
#include "platform/window.h"

namespace {

constexpr const char* kCaption = "AviCreateByReWriting";
constexpr const char* kRedoSettings = "圧縮設定をやりなおすなどしてください。";
constexpr uint32_t kKeyFrameEvery = 15;
constexpr uint32_t kBytesPerSecond = 300;

// The frames fed to the compressor: 32-bit bottom-up RGB of glGamenWidth x glGamenHeight.
std::vector<uint8_t> FrameFormat() {
    std::vector<uint8_t> f(40, 0);
    Put32(f.data(), 40);
    Put32(f.data() + 4, uint32_t(glGamenWidth));
    Put32(f.data() + 8, uint32_t(glGamenHeight));
    f[12] = 1;
    f[14] = 32;
    Put32(f.data() + 20, DibImageSize(glGamenWidth, glGamenHeight, 32));
    return f;
}

void Box(const std::string& text, const std::string& caption) {
    MessageBox(MainWnd, text, caption, MB_OK | MB_TOPMOST);
}

// The surface's top-down 0x00RRGGBB rows as the bottom-up DIB rows the compressor takes.
void SurfaceToDib(const Surface& s, std::vector<uint8_t>& dib) {
    const size_t row = size_t(s.width) * 4;
    dib.resize(row * size_t(s.height));
    for (int32_t y = 0; y < s.height; ++y)
        memcpy(dib.data() + row * size_t(s.height - 1 - y), s.pixels + size_t(y) * size_t(s.width), row);
}

// Frames startFr..lastFr of el through the surface (stretched to its size)
// into the compressed stream.
bool WriteFrames(AviStream* stream, uint32_t el, uint32_t startFr, uint32_t lastFr, Surface& surface) {
    const uint32_t imageSize = DibImageSize(glGamenWidth, glGamenHeight, 32);
    std::vector<uint8_t> pixels;
    int32_t written = 0;
    // Frames are drawn 1:1 from the element's getter: its decoded picture can be encoded as it is.
    AviCompressedStreamTakeFrom(stream, LoadpGetFrame[el]);
    SaveProgressBegin("再エンコードしています", uint64_t(lastFr) - startFr + 1);
    for (uint32_t fr = startFr; fr <= lastFr; ++fr) {
        LoadNowIndex[el] = fr;
        LoadLastFrame[el] = AVIStreamGetFrame(LoadpGetFrame[el], int32_t(fr));
        // A frame left out would shift every later frame of the segment.
        if (!LoadLastFrame[el]) {
            SaveFailed("元の動画のフレーム " + std::to_string(fr) + " を解凍できませんでした。", kCaption);
            return false;
        }
        StretchDib(surface, 0, 0, glGamenWidth, glGamenHeight, 0, 0, LoadWidth[el], LoadHeight[el],
                   LoadLastFrame[el], LoadLastFrame[el] + 40);
        SurfaceToDib(surface, pixels);
        if (AVIStreamWrite(stream, written, 1, pixels.data(), int32_t(imageSize), written == 0 ? AVIIF_KEYFRAME : 0,
                           nullptr, nullptr) != 0) {
            SaveFailed("再エンコードしたフレームを書き込めませんでした。", kCaption);
            return false;
        }
        written += 1;
        if (!SaveProgressStep(uint64_t(written))) return false;
    }
    return true;
}

// Frames in the video stream of `path`; -1 when it does not open.
int32_t VideoLength(const std::string& path) {
    AviStream* video = nullptr;
    if (AVIStreamOpenFromFile(&video, path, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE) != 0) return -1;
    const int32_t n = AVIStreamLength(video);
    AVIStreamRelease(video);
    return n;
}

// The video of the piece into `path`, in formatEl's format.  False after a
// message, with `path` deleted.
bool EncodeVideo(const std::string& path, uint32_t el, uint32_t startFr, uint32_t lastFr, uint32_t formatEl) {
    FileMapDC surface;
    if (!CreateFileMapDC(surface, kCaption, 0, glGamenWidth, glGamenHeight, 32)) return false;
    surface.hdc->halftone = true;
    AviStream* video = LoadpAviVideo[formatEl];
    // Codecs with in-band parameters follow the key frame the range decodes
    // from; a piece of another element follows the format element's first.
    const int32_t key = el == formatEl ? AVIStreamFindSample(video, int32_t(startFr), FIND_PREV_KEY) : 0;
    std::vector<uint8_t> keyChunk;
    // Without a key chunk the encoder starts from the format alone.
    AviStreamReadChunk(video, key < 0 ? key : AviStreamKeyChunk(video, key), keyChunk);
    AviFile* file = nullptr;
    AviStream* stream = nullptr;
    // The piece shows its first frame in the colours in force there.
    const std::vector<uint8_t> format = el == formatEl ? AviStreamFormatBlock(video, int32_t(startFr)) : ElementVideoFormat(formatEl);
    bool ok = CreateCompressedStream(path, LoadStreamInfo[formatEl], &file, &stream, keyChunk, format);
    if (!ok) Box("", "CreateCompressedStream");
    ok = ok && WriteFrames(stream, el, startFr, lastFr, *surface.hdc);
    // Releasing the stream writes the frames the encoder held back.
    if (stream) AVIStreamRelease(stream);
    if (file) AVIFileRelease(file);
    ReleaseFileMapDC(surface);
    if (ok && VideoLength(path) != int32_t(lastFr - startFr + 1)) {
        SaveFailed(path + " を書き込めませんでした。", kCaption);
        ok = false;
    }
    if (!ok) DeleteFilePath(path);
    return ok;
}

// The chunk of key frame `frame` as the one frame of `path`.  False after a
// message, with `path` deleted.
bool CopyKeyChunk(const std::string& path, uint32_t el, uint32_t frame) {
    AviStream* video = LoadpAviVideo[el];
    std::vector<uint8_t> chunk;
    const bool read = AviStreamReadChunk(video, AviStreamKeyChunk(video, int32_t(frame)), chunk);
    const std::vector<uint8_t> format = ElementVideoFormat(el);
    AviFile* file = nullptr;
    AviStream* stream = nullptr;
    // A working file: what a killed save left at its name goes first.
    DeleteFilePath(path);
    bool ok = read && !chunk.empty() && !format.empty() && AVIFileOpen(&file, path, OF_WRITE_CREATE) == AVIERR_OK &&
              AVIFileCreateStream(file, &stream, &LoadStreamInfo[el]) == AVIERR_OK &&
              AVIStreamSetFormat(stream, 0, format.data(), int32_t(format.size())) == AVIERR_OK &&
              AVIStreamWrite(stream, 0, 1, chunk.data(), int32_t(chunk.size()), AVIIF_KEYFRAME, nullptr, nullptr) ==
                  AVIERR_OK;
    if (stream) AVIStreamRelease(stream);
    if (file) AVIFileRelease(file);
    if (ok && VideoLength(path) == 1) return true;
    SaveFailed(path + " を書き込めませんでした。", kCaption);
    DeleteFilePath(path);
    return false;
}

bool HasUsableSound(uint32_t el) {
    const WaveFormat& f = LoadWaveFmt[el];
    return LoadpAviAudio[el] && f.samplesPerSec != 0 && f.blockAlign != 0;
}

// The element's sound of frames startFr..lastFr, at exact sample positions in
// its own format; silence where the decoded sound ends early.  False when
// the source's sound cannot be read.
bool PieceSound(uint32_t el, uint32_t startFr, uint32_t lastFr, std::vector<uint8_t>& sound) {
    const WaveFormat& f = LoadWaveFmt[el];
    const int64_t a = FrameToSample(el, startFr, f.samplesPerSec);
    const int64_t b = FrameToSample(el, uint64_t(lastFr) + 1, f.samplesPerSec);
    sound.assign(size_t(std::max<int64_t>(b - a, 0)) * f.blockAlign, 0);
    const uint64_t have = LoadWaveSize[el] / f.blockAlign;
    const uint64_t from = std::min<uint64_t>(uint64_t(a), have);
    const uint64_t to = std::min<uint64_t>(uint64_t(std::max(a, b)), have);
    return to <= from || ReadWave(el, from * f.blockAlign, sound.data(), (to - from) * f.blockAlign);
}

bool MergeWorkingFiles(const std::string& piece, uint32_t el, uint32_t startFr, uint32_t lastFr) {
    const WaveFormat& f = LoadWaveFmt[el];
    std::vector<uint8_t> sound;
    if (!PieceSound(el, startFr, lastFr, sound)) {
        SaveFailed("音声を読み込めませんでした。", kCaption);
        return false;
    }
    DeleteFilePath(kReWriteWavFile);
    if (!WaveFileWrite(sound.data(), sound.size(), kReWriteWavFile, f.channels, f.samplesPerSec,
                       f.bitsPerSample)) {
        SaveFailed(std::string(kReWriteWavFile) + " を書き込めませんでした。", kCaption);
        return false;
    }
    AviStream* streams[2] = {nullptr, nullptr};
    AVIStreamOpenFromFile(&streams[0], kReWriteAviFile, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE);
    AVIStreamOpenFromFile(&streams[1], kReWriteWavFile, streamtypeAUDIO, 0, OF_READ_SHARE_DENY_WRITE);
    bool merged = false;
    if (!streams[1]) {
        Box("WAVEストリームをＷＡＶＥファイルから作る 失敗", kCaption);
    } else if (!streams[0]) {
        SaveFailed(std::string(kReWriteAviFile) + " を開けませんでした。", kCaption);
    } else {
        DeleteFilePath(piece);
        merged = AVISaveV(piece, 2, streams, nullptr) == AVIERR_OK;
        if (!merged) SaveFailed(piece + " を書き込めませんでした。", kCaption);
    }
    for (AviStream* s : streams)
        if (s) AVIStreamRelease(s);
    return merged;
}

// "AviCreateByReWriting.avi" and the piece's sound merged into `piece`; the
// two working files go on every way out.
bool MergeSound(const std::string& piece, uint32_t el, uint32_t startFr, uint32_t lastFr) {
    const bool merged = MergeWorkingFiles(piece, el, startFr, lastFr);
    DeleteFilePath(kReWriteAviFile);
    DeleteFilePath(kReWriteWavFile);
    return merged;
}

} // namespace

uint32_t DibImageSize(int32_t width, int32_t height, int32_t bits) {
    if (bits == 32) return uint32_t(width) * 4 * uint32_t(height);
    if (bits != 24) return 0;
    const uint32_t row = 3 * uint32_t(width);
    return uint32_t(height) * (row + (4 - row % 4) % 4);
}

int CreateCompressedStream(const std::string& path, const AviStreamInfo& info, AviFile** fileOut,
                           AviStream** streamOut, const std::vector<uint8_t>& sourceKeyChunk,
                           const std::vector<uint8_t>& sourceFormat) {
    *fileOut = nullptr;
    *streamOut = nullptr;
    AviFile* file = nullptr;
    AviStream* raw = nullptr;
    AviStream* compressed = nullptr;
    // The one way out: the raw stream goes in any case; a failure releases
    // what was made before its box.
    auto finish = [&](bool made, const char* text, const char* caption) {
        if (!made && compressed) AVIStreamRelease(compressed);
        if (raw) AVIStreamRelease(raw);
        if (!made && file) AVIFileRelease(file);
        if (!made) Box(text, caption);
        return made ? 1 : 0;
    };
    if (AVIFileOpen(&file, path, OF_WRITE_CREATE) != 0) return finish(false, "AVIFileOpen 失敗", "");
    if (AVIFileCreateStream(file, &raw, &info) != 0) return finish(false, kRedoSettings, "");
    AviCompressOptions options;
    options.fccType = streamtypeVIDEO;
    options.fccHandler = info.fccHandler;
    options.keyFrameEvery = kKeyFrameEvery;
    options.bytesPerSecond = kBytesPerSecond;
    options.format = sourceFormat;
    options.state = sourceKeyChunk;
    if (AVIMakeCompressedStream(&compressed, raw, &options) != 0) return finish(false, kRedoSettings, "");
    const std::vector<uint8_t> frameFormat = FrameFormat();
    if (AVIStreamSetFormat(compressed, 0, frameFormat.data(), int32_t(frameFormat.size())) != 0)
        return finish(false, "AVIStreamSetFormat圧縮ストリームの作成に失敗しました。\r\n圧縮方式を変更するなどしてください。",
                      "<(;_ _)>圧縮ストリームの作成");
    *fileOut = file;
    *streamOut = compressed;
    return finish(true, "", "");
}

int32_t AviCreateByReWriting(uint32_t num, uint32_t el, uint32_t startFr, uint32_t endFr) {
    return AviCreateByReWritingAs(num, el, startFr, endFr, el);
}

int32_t AviCreateByReWritingAs(uint32_t num, uint32_t el, uint32_t startFr, uint32_t endFr, uint32_t formatEl) {
    MaxFps = float(LoadFps[el]);
    glGamenWidth = LoadWidth[formatEl];
    glGamenHeight = LoadHeight[formatEl];
    const std::string piece = ShortFileName(num);
    const bool withSound = HasUsableSound(el);
    const std::string video = withSound ? kReWriteAviFile : piece;
    DeleteFilePath(video);
    if (!EncodeVideo(video, el, startFr, endFr, formatEl)) return 0;
    if (!withSound) return 1;
    return MergeSound(piece, el, startFr, endFr);
}

int32_t AviCreateByCopyingKey(uint32_t num, uint32_t el, uint32_t frame) {
    const std::string piece = ShortFileName(num);
    const bool withSound = HasUsableSound(el);
    const std::string video = withSound ? kReWriteAviFile : piece;
    DeleteFilePath(video);
    if (!CopyKeyChunk(video, el, frame)) return 0;
    if (!withSound) return 1;
    return MergeSound(piece, el, frame, frame);
}
