// The planning tests run the same started program as the media tests.
#include "media/media_fixture.cpp"

#include "plan_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "export/export.h"
#include "project/editing.h"

void PlanTest::TearDown() {
    // Tests set a write budget and can stop at a failed ASSERT before lifting it, so -1 is set
    // here again to keep the limit out of the next test.
    SetWriteBudget(-1);
    // A piece of this test must not stand for one in the next test's program.
    std::fill(std::begin(glPieceMotoEl), std::end(glPieceMotoEl), -1);
    ProgramTest::TearDown();
}

// The huge scene-change threshold keeps the encoder from adding key frames where the picture
// changes, so they stay on multiples of 10. The planning cases count on those positions.
std::string PlanTest::GopClip() {
    return MakeAvi("gop.avi", "-f lavfi -i testsrc=size=64x48:rate=30 -t 2 -c:v mpeg4 -g 10 -bf 0 "
                              "-sc_threshold 1000000000 -q:v 3");
}

// The slot is found by its path, lowest slot first. Give each element of a test its own `name`: a
// second load under the same name overwrites the file and finds the earlier slot.
int32_t PlanTest::Load(const std::string& source, const std::string& name) {
    std::string path = work + "/" + name;
    fs::copy_file(source, path, fs::copy_options::overwrite_existing);
    uint32_t before = LoadedCount;
    Drop({path}, Point{700, 200});
    if (LoadedCount == before) return -1;
    for (int32_t slot = 0; slot < kMaxElements; ++slot)
        if (LoadpAviFile[slot] && LoadPath[slot] == path) return slot;
    return -1;
}

void PlanTest::CutAt(uint32_t index) {
    glNowIndex = index;
    ResolvePlayListIndex();
    KukanCut();
}

// `index` counts in the play list as it stands now, so each deletion shifts what follows. After
// cuts at 12 and 19, deleting at 0 removes source frames 0 to 11, and index 7 then means source
// frame 19.
void PlanTest::DeleteSegmentAt(uint32_t index) {
    glNowIndex = index;
    ResolvePlayListIndex();
    KukanDelete();
}

// Segment k covers the indexes from glMarkPLIndex[k] up to, not including, glMarkPLIndex[k + 1],
// so the marks hold one entry more than there are segments.
std::vector<std::pair<uint32_t, uint32_t>> PlayedFrames() {
    std::vector<std::pair<uint32_t, uint32_t>> frames;
    for (uint32_t k = 0; k < glKukanSuu; ++k) {
        for (uint32_t i = glMarkPLIndex[k]; i < glMarkPLIndex[k + 1]; ++i) {
            uint32_t el = glKukanElNum[k];
            uint32_t fr = glKukanStartInEl[k] + (i - glMarkPLIndex[k]);
            // An element that is not a piece holds a negative value here. For a piece made from
            // source frame 17 on, its frame 1 becomes source frame 18. The frame is moved before
            // `el` is replaced, because both lookups need the piece's own slot.
            if (glPieceMotoEl[el] >= 0) {
                fr += glPieceMotoFr[el];
                el = uint32_t(glPieceMotoEl[el]);
            }
            frames.emplace_back(el, fr);
        }
    }
    return frames;
}

int32_t VideoFrames(const std::string& path) {
    AviStream* v = nullptr;
    if (AVIStreamOpenFromFile(&v, path, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE) != 0) return -1;
    int32_t n = AVIStreamLength(v);
    AVIStreamRelease(v);
    return n;
}

// Each chunk is read twice, first without a buffer to learn its size. A chunk of zero bytes is
// kept as an empty entry so that positions still match, while a failed read ends the list early;
// callers notice by the count.
std::vector<Chunk> ReadChunks(AviStream* video, int32_t from, int32_t to) {
    std::vector<Chunk> chunks;
    for (int32_t i = from; i < to; ++i) {
        int32_t bytes = 0;
        if (AVIStreamRead(video, i, 1, nullptr, 0, &bytes, nullptr) != 0) break;
        Chunk c;
        c.bytes.resize(size_t(bytes));
        if (bytes > 0 && AVIStreamRead(video, i, 1, c.bytes.data(), bytes, &bytes, nullptr) != 0) break;
        c.key = AVIStreamFindSample(video, i, FIND_NEXT_KEY) == i;
        chunks.push_back(std::move(c));
    }
    return chunks;
}

std::vector<Chunk> ReadChunks(const std::string& path) {
    AviStream* v = nullptr;
    if (AVIStreamOpenFromFile(&v, path, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE) != 0) return {};
    std::vector<Chunk> chunks = ReadChunks(v, 0, AVIStreamLength(v));
    AVIStreamRelease(v);
    return chunks;
}

bool WriteVideo(const std::string& path, const AviStreamInfo& info, const std::vector<uint8_t>& format,
                const std::vector<Chunk>& chunks) {
    AviFile* file = nullptr;
    if (AVIFileOpen(&file, path, OF_WRITE_CREATE) != 0) return false;
    AviStream* out = nullptr;
    bool ok = AVIFileCreateStream(file, &out, &info) == 0 &&
              AVIStreamSetFormat(out, 0, format.data(), int32_t(format.size())) == 0;
    int32_t n = 0;
    // After the first failure `ok` stops all further writes, but the releases below still run.
    for (const Chunk& c : chunks)
        ok = ok && AVIStreamWrite(out, n++, 1, c.bytes.data(), int32_t(c.bytes.size()), c.key ? AVIIF_KEYFRAME : 0,
                                  nullptr, nullptr) == 0;
    if (out) AVIStreamRelease(out);
    AVIFileRelease(file);
    return ok;
}

std::vector<std::string> FfmpegRgb(const std::string& path, int width, int height) {
    std::string raw = path + ".rgb";
    std::string cmd = "ffmpeg -nostdin -y -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 '" + raw + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    std::string bytes = ReadBytes(raw);
    const size_t size = size_t(width) * size_t(height) * 3;
    std::vector<std::string> pictures;
    for (size_t at = 0; at + size <= bytes.size(); at += size) pictures.push_back(bytes.substr(at, size));
    return pictures;
}

// Pictures of different size, or empty ones from a failed decode, score 0 and so miss any positive
// threshold. If every byte is off by 1 the result is about 48.1 dB, if off by 2 about 42.1 dB.
double Psnr(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Plain char may be signed, so the bytes are widened as unsigned first; otherwise 255
        // would count as -1.
        double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
        sum += d * d;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

DecodedVideo::DecodedVideo(const std::string& path) {
    if (AVIStreamOpenFromFile(&stream, path, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE) == 0)
        getter = AVIStreamGetFrameOpen(stream, 0);
}

// The getter works on the stream, so it is closed first. Either may be null when opening failed.
DecodedVideo::~DecodedVideo() {
    if (getter) AVIStreamGetFrameClose(getter);
    if (stream) AVIStreamRelease(stream);
}

std::string DecodedVideo::Pixels(int32_t pos) { return getter ? DibPixels(AVIStreamGetFrame(getter, pos)) : ""; }

std::string DibPixels(const uint8_t* dib) {
    if (!dib) return "";
    int32_t width = 0, height = 0;
    std::memcpy(&width, dib + 4, 4);
    std::memcpy(&height, dib + 8, 4);
    std::string rgb;
    const uint8_t* p = dib + 40;
    // Height is negative in a top-down DIB, hence the abs. Rows and colour bytes stay in the DIB's
    // own order and only the fourth byte of each pixel is dropped, so compare only pictures of the
    // same orientation.
    for (int64_t i = 0; i < int64_t(width) * std::abs(height); ++i, p += 4) rgb.append(reinterpret_cast<const char*>(p), 3);
    return rgb;
}
