// The check of a saved file: it is opened again as a player would, its frame
// count and format are compared with the play list's, every chunk with the
// source chunk it stands for, the pictures after every seam with the
// source's, and the sound around every seam with the source's samples.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "export/export.h"
#include "media/audio.h"
#include "platform/avi.h"

VerifyResult glLastVerify;
bool glVerifySaves = true;

namespace {

// Pictures decoded after a seam beyond the re-encoded ones.
constexpr uint32_t kSeamFrames = 2;
// Samples compared on each side of a seam.
constexpr int64_t kSeamSamples = 512;
constexpr double kLowestHeadPsnr = 40.0;

// Codecs whose re-encoded heads must give the source's pictures exactly.
bool IsLosslessCodec(uint32_t handler) {
    static const char* const kLossless[] = {"tscc", "mrle", "hfyu", "ffvh", "ffv1", "zmbv", "lags", "ulrg",
                                            "ulra", "uly0", "uly2", "uly4", "ulh0", "ulh2", "ulh4", "dib "};
    char name[5] = {};
    for (int i = 0; i < 4; ++i) name[i] = char(std::tolower(int((handler >> (8 * i)) & 0xFF)));
    if (handler == 0) return true;
    for (const char* l : kLossless)
        if (std::strcmp(name, l) == 0) return true;
    return false;
}

// One open file with its streams and a frame getter, released when it goes.
struct Opened {
    AviFile* file = nullptr;
    AviStream* video = nullptr;
    AviStream* audio = nullptr;
    AviGetFrame* getter = nullptr;
    AviStreamInfo info;
    bool owns = true;
    explicit Opened(const std::string& path) {
        if (AVIFileOpen(&file, path, OF_READ_SHARE_DENY_WRITE) != AVIERR_OK) file = nullptr;
        if (!file) return;
        AVIFileGetStream(file, &video, streamtypeVIDEO, 0);
        AVIFileGetStream(file, &audio, streamtypeAUDIO, 0);
        if (video) AVIStreamInfo(video, &info);
    }
    // An element's own streams, read as they are: a file open again would
    // have its index and picture order worked out again.
    Opened(AviStream* v, AviStream* a) : video(v), audio(a), owns(false) { AVIStreamInfo(video, &info); }
    ~Opened() {
        if (getter) AVIStreamGetFrameClose(getter);
        if (!owns) return;
        if (video) AVIStreamRelease(video);
        if (audio) AVIStreamRelease(audio);
        if (file) AVIFileRelease(file);
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    AviGetFrame* Getter() {
        if (!getter && video) getter = AVIStreamGetFrameOpen(video, 1);
        return getter;
    }
};

bool IsKey(AviStream* s, uint64_t frame) { return AVIStreamFindSample(s, int32_t(frame), FIND_KEY) == int32_t(frame); }

std::string FrameText(uint64_t frame) { return std::to_string(frame) + " コマ目"; }

struct Check {
    const std::vector<VerifySegment>& plan;
    Opened& out;
    std::vector<Opened*> sources; // one per segment, shared by segments of one file
    VerifyResult result;
    bool Fail(const std::string& why) {
        if (result.failure.empty()) result.failure = why;
        return false;
    }
};

bool CheckHeader(Check& c) {
    if (!c.out.file || !c.out.video) return c.Fail("保存したファイルを開けません");
    uint64_t frames = 0;
    for (const VerifySegment& s : c.plan) frames += s.length;
    uint64_t have = uint64_t(std::max(0, AVIStreamLength(c.out.video)));
    if (have != frames) return c.Fail("コマ数が " + std::to_string(have) + " です（" + std::to_string(frames) + " のはず）");
    const AviStreamInfo& first = c.sources[0]->info;
    if (uint64_t(c.out.info.rate) * first.scale != uint64_t(first.rate) * c.out.info.scale)
        return c.Fail("フレームレートが元と違います");
    return true;
}

// Where a segment's chunks were re-encoded: a head (up to its first copied
// key frame) and a tail (where a copy could not end: B-frames stored after
// a reference beyond the segment).
struct Reencoded {
    int64_t head = 0;
    int64_t tail = 0;
    bool Contains(int64_t j, int64_t length) const { return j < head || j >= length - tail; }
};

// The source chunk that output chunk `j` of the segment copies: its own, or
// for a key frame stored apart from its place, that key frame's chunk.
bool SameAsSource(AviStream* src, uint32_t frame, const std::vector<uint8_t>& out, std::vector<uint8_t>& scratch) {
    if (!AviStreamReadChunk(src, int32_t(frame), scratch)) return false;
    if (out == scratch) return true;
    int32_t keyChunk = AviStreamKeyChunk(src, int32_t(frame));
    return keyChunk >= 0 && keyChunk != int32_t(frame) && AviStreamReadChunk(src, keyChunk, scratch) && out == scratch;
}

// The last place at or before `end` where a copy of the chunks from `start`
// shows exactly the frames before it.
uint32_t CopyEnd(AviStream* src, uint32_t start, uint32_t end) {
    uint32_t e = end;
    while (e > start + 1 && !AviStreamPicturesEndAt(src, int32_t(e))) --e;
    return e;
}

// A segment's chunks: a re-encoded head, the source's chunks byte for byte,
// and a re-encoded tail only from where the copy could end.  False after the
// failure is noted.
bool CheckChunks(Check& c, const VerifySegment& s, Opened& src, uint64_t outStart, Reencoded& r) {
    std::vector<uint8_t> a, b;
    const uint32_t copyEnd = CopyEnd(src.video, s.start, s.start + s.length);
    bool copying = false;
    for (uint32_t j = 0; j < s.length;) {
        if (!SaveProgressStep(c.result.frames)) return c.Fail("中止しました");
        uint64_t at = outStart + j;
        // Runs of copied chunks are compared in place; the rest one by one.
        int32_t same = r.tail ? 0 : AviStreamSameChunks(c.out.video, int32_t(at), src.video, int32_t(s.start + j),
                                                         int32_t(s.length - j));
        for (int32_t i = 0; i < same; ++i, ++j) {
            if (IsKey(c.out.video, outStart + j) != IsKey(src.video, s.start + j))
                return c.Fail(FrameText(outStart + j) + "のキーフレームの印が元と違います");
        }
        c.result.frames += uint64_t(std::max(same, 0));
        copying = copying || same > 0;
        if (j >= s.length) break;
        at = outStart + j;
        if (!AviStreamReadChunk(c.out.video, int32_t(at), a)) return c.Fail(FrameText(at) + "が読めません");
        c.result.frames += 1;
        bool key = IsKey(c.out.video, at);
        if (SameAsSource(src.video, s.start + j, a, b)) {
            if (r.tail) return c.Fail(FrameText(at) + "は作り直したはずの区間の終わりにあります");
            copying = true;
            if (key != IsKey(src.video, s.start + j)) return c.Fail(FrameText(at) + "のキーフレームの印が元と違います");
            ++j;
            continue;
        }
        if (copying && s.start + j >= copyEnd) {
            r.tail += 1;
            ++j;
            continue;
        }
        if (copying) return c.Fail(FrameText(at) + "のデータが元の " + FrameText(s.start + j) + "と違います");
        if (j == 0 && !key) return c.Fail(FrameText(at) + "（作り直した区間の始まり）がキーフレームではありません");
        r.head = j + 1;
        ++j;
    }
    return true;
}

double Psnr(const uint8_t* x, const uint8_t* y, size_t pixels) {
    double sum = 0;
    for (size_t i = 0; i < pixels; ++i) {
        for (int ch = 0; ch < 3; ++ch) {
            double d = double(x[i * 4 + ch]) - double(y[i * 4 + ch]);
            sum += d * d;
        }
    }
    if (sum == 0) return INFINITY;
    return 10.0 * std::log10(255.0 * 255.0 * 3.0 * double(pixels) / sum);
}

// Pictures j of [from, to) of the segment: re-encoded ones exact for a
// lossless codec, else at least kLowestHeadPsnr; copied ones exact.
bool CheckPictures(Check& c, const VerifySegment& s, Opened& src, uint64_t outStart, const Reencoded& r, uint32_t from,
                   uint32_t to) {
    bool exactHead = IsLosslessCodec(c.out.info.fccHandler);
    for (uint32_t j = from; j < to; ++j) {
        const uint8_t* o = c.out.Getter() ? AVIStreamGetFrame(c.out.Getter(), int32_t(outStart + j)) : nullptr;
        if (!o) return c.Fail(FrameText(outStart + j) + "を復元できません");
        std::vector<uint8_t> kept(o, o + 40);
        int32_t w = 0, h = 0;
        std::memcpy(&w, o + 4, 4);
        std::memcpy(&h, o + 8, 4);
        size_t pixels = size_t(std::abs(w)) * size_t(std::abs(h));
        kept.insert(kept.end(), o + 40, o + 40 + pixels * 4);
        const uint8_t* p = src.Getter() ? AVIStreamGetFrame(src.Getter(), int32_t(s.start + j)) : nullptr;
        if (!p) return c.Fail(s.path + " の " + FrameText(s.start + j) + "を復元できません");
        bool reencoded = r.Contains(j, s.length);
        if (std::memcmp(p, kept.data(), 12) != 0) {
            // A file of another size is re-encoded whole, stretched to the
            // output's: its pictures decode, but cannot be compared.
            if (reencoded) continue;
            return c.Fail(FrameText(outStart + j) + "の大きさが元と違います");
        }
        double psnr = Psnr(kept.data() + 40, p + 40, pixels);
        if (reencoded && std::isfinite(psnr)) c.result.lowestPsnr = std::min(c.result.lowestPsnr, psnr);
        bool ok = std::isinf(psnr) || (reencoded && !exactHead && psnr >= kLowestHeadPsnr);
        if (!ok) {
            char db[64];
            std::snprintf(db, sizeof db, "%.1f", psnr);
            return c.Fail(FrameText(outStart + j) + "の絵が元と違います（PSNR " + db + " dB）");
        }
    }
    return true;
}

// The head and the first copied frames after it, and the copied frames
// before the tail and the tail.
bool CheckSeamPictures(Check& c, const VerifySegment& s, Opened& src, uint64_t outStart, const Reencoded& r) {
    uint32_t headEnd = uint32_t(std::min<int64_t>(s.length, r.head + kSeamFrames));
    if (!CheckPictures(c, s, src, outStart, r, 0, headEnd)) return false;
    if (r.tail == 0) return true;
    uint32_t tailFrom = uint32_t(std::max<int64_t>(headEnd, int64_t(s.length) - r.tail - kSeamFrames));
    return CheckPictures(c, s, src, outStart, r, tailFrom, s.length);
}

// Whole sample blocks of a PCM stream, read from both sides of the seam.
bool ReadSamples(AviStream* s, int64_t from, int64_t count, uint32_t block, std::vector<uint8_t>& out) {
    out.assign(size_t(count) * block, 0);
    int32_t bytes = 0;
    return AVIStreamRead(s, int32_t(from), int32_t(count), out.data(), int32_t(out.size()), &bytes, nullptr) ==
               AVIERR_OK &&
           size_t(bytes) == out.size();
}

struct Pcm {
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;
    bool operator==(const Pcm&) const = default;
};

bool PcmOf(AviStream* s, Pcm& out) {
    const std::vector<uint8_t> f = AviStreamFormatBlock(s, 0);
    if (f.size() < 16) return false;
    const WaveFormat w = WaveFormatOfBlock(f);
    out.channels = w.channels;
    out.rate = w.samplesPerSec;
    out.bits = w.bitsPerSample;
    return w.formatTag == 1 && out.channels > 0 && out.rate > 0 && out.bits >= 8 && out.bits % 8 == 0;
}

bool SameSamples(AviStream* x, int64_t xAt, AviStream* y, int64_t yAt, int64_t n, uint32_t block) {
    std::vector<uint8_t> a, b;
    return ReadSamples(x, xAt, n, block, a) && ReadSamples(y, yAt, n, block, b) && a == b;
}

// The sound of each segment is the source's from its first frame's sample;
// compared where the source's sound is PCM in the output's format.  A sound
// kept compressed is only there or not.
bool CheckSound(Check& c) {
    Pcm out;
    if (!c.out.audio) return c.Fail("音声がありません");
    if (!PcmOf(c.out.audio, out)) return true;
    uint32_t block = uint32_t(out.channels) * (out.bits / 8);
    int64_t outAt = 0;
    for (size_t k = 0; k < c.plan.size(); ++k) {
        const VerifySegment& s = c.plan[k];
        Opened& src = *c.sources[k];
        int64_t from = StreamFrameToSample(src.info, s.start, out.rate);
        int64_t length = StreamFrameToSample(src.info, s.start + s.length, out.rate) - from;
        Pcm in;
        int64_t have = src.audio ? AVIStreamLength(src.audio) : 0;
        int64_t n = std::min({kSeamSamples, length, have - from});
        bool comparable = PcmOf(src.audio, in) && in == out && n > 0;
        if (comparable && !SameSamples(c.out.audio, outAt, src.audio, from, n, block))
            return c.Fail(std::to_string(k + 1) + " 番目の区間の始まりの音が元と違います");
        outAt += length;
    }
    int64_t total = AVIStreamLength(c.out.audio);
    if (total != outAt)
        return c.Fail("音声が " + std::to_string(total) + " サンプルです（" + std::to_string(outAt) + " のはず）");
    return true;
}

} // namespace

VerifyResult VerifySavedAvi(const std::string& output, const std::vector<VerifySegment>& plan, bool withSound) {
    VerifyResult none;
    none.ran = true;
    if (plan.empty()) return none;
    Opened out(output);
    std::vector<std::unique_ptr<Opened>> files;
    std::vector<std::string> paths;
    Check c{plan, out, {}, none};
    c.result.lowestPsnr = INFINITY;
    for (const VerifySegment& s : plan) {
        auto at = std::find(paths.begin(), paths.end(), s.path);
        if (at == paths.end()) {
            paths.push_back(s.path);
            const bool loaded = s.el >= 0 && s.el < kElementSlots && LoadpAviVideo[s.el] && LoadPath[s.el] == s.path;
            files.push_back(loaded ? std::make_unique<Opened>(LoadpAviVideo[s.el], LoadpAviAudio[s.el])
                                   : std::make_unique<Opened>(s.path));
            at = paths.end() - 1;
        }
        Opened* src = files[size_t(at - paths.begin())].get();
        if (!src->video) {
            c.Fail(s.path + " を開けません");
            return c.result;
        }
        c.sources.push_back(src);
    }
    if (!CheckHeader(c)) return c.result;
    SaveProgressBegin("検証しています", uint64_t(std::max(0, AVIStreamLength(out.video))));
    uint64_t outStart = 0;
    for (size_t k = 0; k < plan.size(); ++k) {
        Reencoded r;
        if (!CheckChunks(c, plan[k], *c.sources[k], outStart, r) ||
            !CheckSeamPictures(c, plan[k], *c.sources[k], outStart, r))
            return c.result;
        c.result.seams += k > 0 ? 1 : 0;
        outStart += plan[k].length;
    }
    if (withSound && !CheckSound(c)) return c.result;
    c.result.verified = true;
    return c.result;
}

// The WAV of a split holds the source's sound as it is: its length, and its
// first, middle and last samples.
VerifyResult VerifySavedWave(const std::string& wave, const std::string& source) {
    VerifyResult r;
    r.ran = true;
    Opened out(wave);
    Opened src(source);
    Pcm a, b;
    if (!src.audio) {
        r.verified = out.audio == nullptr || AVIStreamLength(out.audio) == 0;
        if (!r.verified) r.failure = wave + " に元にない音があります";
        return r;
    }
    if (!PcmOf(out.audio, a) || !PcmOf(src.audio, b) || !(a == b)) {
        r.failure = wave + " の形式が元の音と違います";
        return r;
    }
    int64_t n = AVIStreamLength(src.audio);
    if (AVIStreamLength(out.audio) != n) {
        r.failure = wave + " の長さが元の音と違います";
        return r;
    }
    uint32_t block = uint32_t(a.channels) * (a.bits / 8);
    int64_t w = std::min(kSeamSamples, n);
    for (int64_t at : {int64_t(0), (n - w) / 2, n - w}) {
        if (w > 0 && !SameSamples(out.audio, at, src.audio, at, w, block)) {
            r.failure = wave + " の " + std::to_string(at) + " サンプル目からの音が元と違います";
            return r;
        }
    }
    r.verified = true;
    return r;
}

std::vector<VerifySegment> PlayListForVerify() {
    std::vector<VerifySegment> plan;
    for (uint32_t k = 0; k < glKukanSuu; ++k)
        plan.push_back({LoadPath[glKukanElNum[k]], glKukanStartInEl[k], KukanLength(k), int32_t(glKukanElNum[k])});
    return plan;
}
