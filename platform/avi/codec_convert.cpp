// Decoded pictures to the pixels of 32-bit bottom-up DIBs.  A large picture
// is cut into bands of rows, each converted into its own rows of the DIB;
// while the decoder works on one thread, worker threads take the bands at the
// same time.  While frame threads decode ahead, bands handed to workers would
// hold up the caller, which must go on feeding them: whole pictures are then
// converted one to a worker, ahead of being asked for (see the decoder).  Packed RGB
// and palette pictures (screen-recording codecs) are widened by loops of our
// own, which give libswscale's bytes without its serial C loops and padded
// copies, and only the runs of pixels that differ from the picture converted
// last are widened again: between two screen recording frames little
// changes, and most of a row that changes stays as it was.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/avi/codec.h"
#include "platform/avi/codec_picture.h"

namespace {

// Fewer pixels than this are not worth a thread of their own: waking one
// costs about as much as scaling this many, or comparing with the last
// picture (and widening what changed) eight times as many.
constexpr int64_t kBandPixels = 1 << 15;
constexpr int64_t kWidenPixels = 1 << 18;
constexpr size_t kScaleSlack = 256;
// Pixels that libswscale's widest converters write at a time.
constexpr int32_t kWholeBlocks = 16;
// Pixels compared with the last picture at a time: whole 16-byte words at
// every depth but for the end of a row.
constexpr int32_t kRunPixels = 16;

using RowWidener = void (*)(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t* palette);

// What the bands were planned for.
struct PictureKey {
    int width = 0;
    int height = 0;
    int format = -1;
    int colorspace = -1;
    int range = -1;
    bool operator==(const PictureKey&) const = default;
};

struct Band {
    int32_t top = 0; // first row of the picture
    int32_t rows = 0;
    SwsContext* sws = nullptr;
    std::vector<uint8_t> scratch; // padded rows for widths the scaler overruns
    bool ok = false;
};

} // namespace

struct DibConverter {
    int32_t width = 0;
    int32_t height = 0;
    PictureKey key;
    RowWidener widen = nullptr;
    int32_t sourceBytes = 0; // per pixel, for widened pictures
    // The rows (and palette) of the picture widened last into `lastPixels`:
    // a copy, not a reference, so that the decoder may draw its next picture
    // over that one's buffer.
    std::vector<uint8_t> lastRows;
    uint8_t lastPalette[AVPALETTE_SIZE] = {};
    const uint8_t* lastPixels = nullptr; // nullptr: nothing widened since planned
    int chromaShift = 0; // rows of the picture per row of its chroma planes, as a power of two
    bool planned = false;
    std::vector<Band> bands;    // for libswscale
};

int PictureColorspace(const AVFrame* frame) {
    static_assert(sizeof(frame->colorspace) == sizeof(int));
    int code;
    std::memcpy(&code, &frame->colorspace, sizeof code);
    return code;
}

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are stored as 32-bit words");

uint32_t Bgra(uint32_t b, uint32_t g, uint32_t r) { return 0xFF000000u | r << 16 | g << 8 | b; }
uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }
uint32_t Widen6(uint32_t v) { return (v << 2) | (v >> 4); }

uint32_t Wide555(uint32_t v) { return Bgra(Widen5(v & 31), Widen5((v >> 5) & 31), Widen5((v >> 10) & 31)); }
uint32_t Wide565(uint32_t v) { return Bgra(Widen5(v & 31), Widen6((v >> 5) & 63), Widen5(v >> 11)); }

// Pixels from `x` on, one at a time.
void WidenRest16(uint32_t (*wide)(uint32_t), const uint8_t* src, uint8_t* dst, int32_t x, int32_t width) {
    for (; x < width; ++x) {
        const uint32_t p = wide(uint32_t(src[2 * x]) | uint32_t(src[2 * x + 1]) << 8);
        memcpy(dst + 4 * x, &p, 4);
    }
}

void WidenRest32(const uint8_t* src, uint8_t* dst, int32_t x, int32_t width) {
    for (; x < width; ++x) {
        const uint32_t p = Bgra(src[4 * x], src[4 * x + 1], src[4 * x + 2]);
        memcpy(dst + 4 * x, &p, 4);
    }
}

#if defined(__SSE2__)
// Eight pixels at a time: each colour widened in its own 16-bit lanes, then
// interleaved to B, G, R, A bytes.
__m128i SimdWiden5(__m128i c) { return _mm_or_si128(_mm_slli_epi16(c, 3), _mm_srli_epi16(c, 2)); }
__m128i SimdWiden6(__m128i c) { return _mm_or_si128(_mm_slli_epi16(c, 2), _mm_srli_epi16(c, 4)); }

void StoreEight(uint8_t* dst, __m128i b, __m128i g, __m128i r) {
    const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
    const __m128i ra = _mm_or_si128(r, _mm_set1_epi16(int16_t(0xFF00)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_unpackhi_epi16(bg, ra));
}

void WidenRgb555(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t*) {
    const __m128i five = _mm_set1_epi16(31);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * x));
        StoreEight(dst + 4 * x, SimdWiden5(_mm_and_si128(v, five)), SimdWiden5(_mm_and_si128(_mm_srli_epi16(v, 5), five)),
                   SimdWiden5(_mm_and_si128(_mm_srli_epi16(v, 10), five)));
    }
    WidenRest16(Wide555, src, dst, x, width);
}

void WidenRgb565(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t*) {
    const __m128i five = _mm_set1_epi16(31);
    const __m128i six = _mm_set1_epi16(63);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * x));
        StoreEight(dst + 4 * x, SimdWiden5(_mm_and_si128(v, five)), SimdWiden6(_mm_and_si128(_mm_srli_epi16(v, 5), six)),
                   SimdWiden5(_mm_srli_epi16(v, 11)));
    }
    WidenRest16(Wide565, src, dst, x, width);
}

void WidenBgr0(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t*) {
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), _mm_or_si128(v, alpha));
    }
    WidenRest32(src, dst, x, width);
}
#else
void WidenRgb555(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t*) {
    WidenRest16(Wide555, src, dst, 0, width);
}

void WidenRgb565(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t*) {
    WidenRest16(Wide565, src, dst, 0, width);
}

void WidenBgr0(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t*) { WidenRest32(src, dst, 0, width); }
#endif

void WidenBgr24(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t*) {
    for (int32_t x = 0; x < width; ++x, src += 3) {
        const uint32_t p = Bgra(src[0], src[1], src[2]);
        memcpy(dst + 4 * x, &p, 4);
    }
}

void WidenRgb24(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t*) {
    for (int32_t x = 0; x < width; ++x, src += 3) {
        const uint32_t p = Bgra(src[2], src[1], src[0]);
        memcpy(dst + 4 * x, &p, 4);
    }
}

// The palette's entries, alpha included, as libswscale hands them on.
void WidenPal8(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t* palette) {
    for (int32_t x = 0; x < width; ++x) memcpy(dst + 4 * x, palette + 4 * src[x], 4);
}

struct Widening {
    RowWidener widen = nullptr;
    int32_t sourceBytes = 0;
};

Widening WideningFor(int format) {
    switch (format) {
    case AV_PIX_FMT_RGB555LE: return {WidenRgb555, 2};
    case AV_PIX_FMT_RGB565LE: return {WidenRgb565, 2};
    case AV_PIX_FMT_BGR24: return {WidenBgr24, 3};
    case AV_PIX_FMT_RGB24: return {WidenRgb24, 3};
    case AV_PIX_FMT_BGR0: return {WidenBgr0, 4};
    case AV_PIX_FMT_PAL8: return {WidenPal8, 1};
    default: return {};
    }
}

// Rows per step of a band when libswscale converts each row (or, for 4:2:0,
// each pair of rows) of an unscaled picture on its own; 0 when rows depend
// on their neighbours and the picture goes through in one piece.
int32_t RowStep(const DibConverter* c, const AVFrame* f) {
    if (f->width != c->width || f->height != c->height) return 0;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    if (!desc || desc->comp[0].depth > 8) return 0;
    if (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BAYER))
        return 0;
    if (desc->log2_chroma_h == 0) return 1;
    // libswscale's own 4:2:0 converter takes chroma rows as they are, for pairs of rows.
    const bool plain420 = f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P;
    return plain420 && f->height % 2 == 0 ? 2 : 0;
}

int BandThreads() {
    static const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    return threads;
}

// Threads worth giving `pixels`, `perShare` or more each, at most `most`.
int SharesFor(int64_t pixels, int64_t perShare, int64_t most) {
    return int(std::clamp<int64_t>(pixels / perShare, 1, most));
}

// One pool for every converter of the process; it lives as long as the process.
WorkPool* BandPool() {
    static WorkPool* pool = nullptr;
    static std::once_flag once;
    std::call_once(once, [] { pool = WorkPoolOpen(BandThreads() - 1); });
    return pool;
}

// Follow the colour description of the picture as ffmpeg's own scaler does.
void FollowColourDescription(SwsContext* sws, const AVFrame* f) {
    if (PictureColorspace(f) == AVCOL_SPC_UNSPECIFIED && f->color_range == AVCOL_RANGE_UNSPECIFIED) return;
    int* invTable = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    sws_getColorspaceDetails(sws, &invTable, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation);
    const int* coefficients = sws_getCoefficients(PictureColorspace(f));
    if (f->color_range != AVCOL_RANGE_UNSPECIFIED) srcRange = f->color_range == AVCOL_RANGE_JPEG;
    sws_setColorspaceDetails(sws, coefficients, srcRange, table, dstRange, brightness, contrast, saturation);
}

void DropBands(DibConverter* c) {
    for (Band& b : c->bands) sws_freeContext(b.sws);
    c->bands.clear();
}

bool WholePicture(const DibConverter* c, const Band& b) { return b.top == 0 && b.rows == c->height; }

// Bands and their scalers for pictures like `f`, planned again only when
// they change (making scalers costs more than converting a small picture).
bool Plan(DibConverter* c, const AVFrame* f) {
    const PictureKey key{f->width, f->height, f->format, PictureColorspace(f), f->color_range};
    if (c->planned && key == c->key) return true;
    if (c->width <= 0 || c->height <= 0) return false;
    c->planned = false;
    DropBands(c);
    const Widening w = f->width == c->width && f->height == c->height ? WideningFor(f->format) : Widening{};
    c->widen = w.widen;
    c->sourceBytes = w.sourceBytes;
    c->lastPixels = nullptr;
    c->key = key;
    if (c->widen) {
        c->planned = true;
        return true;
    }
    const int32_t step = RowStep(c, f);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    c->chromaShift = desc ? desc->log2_chroma_h : 0;
    const int64_t pixels = int64_t(c->width) * c->height;
    const int32_t steps = step ? c->height / step : 1;
    const int32_t count = SharesFor(pixels, kBandPixels, std::min(BandThreads(), steps));
    c->bands.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        Band& b = c->bands[size_t(i)];
        b.top = step ? int32_t(int64_t(steps) * i / count) * step : 0;
        b.rows = (i + 1 < count ? int32_t(int64_t(steps) * (i + 1) / count) * step : c->height) - b.top;
        const int srcRows = WholePicture(c, b) ? f->height : b.rows;
        b.sws = sws_getContext(f->width, srcRows, AVPixelFormat(f->format), c->width, b.rows, AV_PIX_FMT_BGRA,
                               SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!b.sws) {
            DropBands(c);
            return false;
        }
        FollowColourDescription(b.sws, f);
    }
    c->planned = true;
    return true;
}

uint8_t* DibRow(const DibConverter* c, uint8_t* pixels, int32_t y) {
    return pixels + size_t(c->width) * 4 * size_t(c->height - 1 - y);
}

// Shares of one conversion, taken by whichever thread comes first: a worker
// that starts late (a busy machine) finds them done and costs the caller nothing.
struct Shares {
    int count = 0;
    std::function<void(int)> share;
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::mutex mutex;
    std::condition_variable finished;
};

void TakeShares(Shares& s) {
    for (int i = s.next++; i < s.count; i = s.next++) {
        s.share(i);
        if (++s.done < s.count) continue;
        std::lock_guard<std::mutex> lock(s.mutex);
        s.finished.notify_all();
    }
}

// Runs share(0) .. share(count - 1), at the same time when `spread`, this
// thread taking part.
void RunShares(int count, bool spread, std::function<void(int)> share) {
    if (!spread) {
        for (int i = 0; i < count; ++i) share(i);
        return;
    }
    auto s = std::make_shared<Shares>();
    s->count = count;
    s->share = std::move(share);
    for (int i = 1; i < count; ++i) WorkPoolRun(BandPool(), [s](int) { TakeShares(*s); });
    TakeShares(*s);
    std::unique_lock<std::mutex> lock(s->mutex);
    s->finished.wait(lock, [&s] { return s->done == s->count; });
}

const uint8_t* SourceRow(const AVFrame* f, int32_t y) { return f->data[0] + ptrdiff_t(f->linesize[0]) * y; }

// Whether `pixels` hold the picture widened last, so that only rows that
// differ from its rows need widening.
bool HoldsLast(const DibConverter* c, const AVFrame* f, const uint8_t* pixels) {
    if (c->lastPixels != pixels) return false;
    return !f->data[1] || memcmp(f->data[1], c->lastPalette, AVPALETTE_SIZE) == 0;
}

bool SameBytes(const uint8_t* a, const uint8_t* b, size_t bytes) {
#if defined(__SSE2__)
    if (bytes % 16 == 0) {
        __m128i diff = _mm_setzero_si128();
        for (size_t i = 0; i < bytes; i += 16)
            diff = _mm_or_si128(diff, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) == 0xFFFF;
    }
#endif
    return memcmp(a, b, bytes) == 0;
}

// Widens the pixels of row y where `src` differs from the copy kept of it,
// `last`, found kRunPixels at a time, and keeps them.
void WidenChangedRuns(const DibConverter* c, const uint8_t* src, uint8_t* last, uint8_t* dst, int32_t y,
                      const uint8_t* palette) {
    const size_t px = size_t(c->sourceBytes);
    int32_t start = -1;
    for (int32_t x = 0; start >= 0 || x < c->width; x += kRunPixels) {
        const int32_t n = std::min(kRunPixels, c->width - x);
        const bool same = n <= 0 || SameBytes(src + px * size_t(x), last + px * size_t(x), px * size_t(n));
        if (!same && start < 0) start = x;
        if (!same || start < 0) continue;
        const int32_t end = std::min(x, c->width);
        c->widen(src + px * size_t(start), DibRow(c, dst, y) + 4 * size_t(start), end - start, palette);
        memcpy(last + px * size_t(start), src + px * size_t(start), px * size_t(end - start));
        start = -1;
    }
}

// Each share compares its band of rows with the copy kept of the picture the
// pixels hold, and widens and keeps the runs that differ (all of them when
// the pixels hold another picture).
void WidenChanged(DibConverter* c, const AVFrame* f, uint8_t* pixels, bool spread) {
    const bool compare = HoldsLast(c, f, pixels);
    const size_t bytes = size_t(c->width) * size_t(c->sourceBytes);
    c->lastRows.resize(bytes * size_t(c->height));
    uint8_t* lastRows = c->lastRows.data();
    const int shares = SharesFor(int64_t(c->width) * c->height, kWidenPixels, BandThreads());
    RunShares(shares, spread, [c, f, pixels, shares, bytes, compare, lastRows](int share) {
        for (int32_t y = int32_t(int64_t(c->height) * share / shares); y < int64_t(c->height) * (share + 1) / shares; ++y) {
            const uint8_t* src = SourceRow(f, y);
            uint8_t* last = lastRows + bytes * size_t(y);
            if (compare && memcmp(src, last, bytes) == 0) continue;
            if (compare) {
                WidenChangedRuns(c, src, last, pixels, y, f->data[1]);
                continue;
            }
            c->widen(src, DibRow(c, pixels, y), c->width, f->data[1]);
            memcpy(last, src, bytes);
        }
    });
    if (f->data[1]) memcpy(c->lastPalette, f->data[1], AVPALETTE_SIZE);
    c->lastPixels = pixels;
}

// Scales the band's rows of `f` into rows of 32-bit pixels from `top` on,
// `stride` bytes apart (negative: upwards).
bool ScaleRows(const DibConverter* c, const AVFrame* f, Band& b, uint8_t* top, int stride) {
    const uint8_t* src[4] = {};
    for (int p = 0; p < 4 && f->data[p]; ++p) {
        const int32_t row = p == 1 || p == 2 ? b.top >> c->chromaShift : b.top;
        src[p] = f->data[p] + ptrdiff_t(f->linesize[p]) * row;
    }
    uint8_t* dst[4] = {top, nullptr, nullptr, nullptr};
    const int dstStride[4] = {stride, 0, 0, 0};
    const int srcRows = WholePicture(c, b) ? f->height : b.rows;
    return sws_scale(b.sws, src, f->linesize, 0, srcRows, dst, dstStride) == b.rows;
}

bool ScaleBand(const DibConverter* c, const AVFrame* f, Band& b, uint8_t* pixels) {
    const size_t row = size_t(c->width) * 4;
    // Rows of whole blocks: the scaler writes the DIB bottom-up itself.
    if (c->width % kWholeBlocks == 0) return ScaleRows(c, f, b, DibRow(c, pixels, b.top), -int(row));
    // libswscale writes whole blocks of pixels, past the end of a row, so it
    // fills padded top-down rows that are then put in their places.
    const int stride = int((row + 63) / 64 * 64);
    b.scratch.resize(size_t(stride) * size_t(b.rows) + kScaleSlack);
    if (!ScaleRows(c, f, b, b.scratch.data(), stride)) return false;
    for (int32_t y = 0; y < b.rows; ++y)
        memcpy(DibRow(c, pixels, b.top + y), b.scratch.data() + size_t(stride) * size_t(y), row);
    return true;
}

} // namespace

DibConverter* DibConverterOpen(int32_t width, int32_t height) {
    DibConverter* c = new DibConverter;
    c->width = width;
    c->height = height;
    return c;
}

bool DibConvertComparesRows(const DibConverter* c, const AVFrame* f) {
    return f->width == c->width && f->height == c->height && WideningFor(f->format).widen;
}

bool DibConvertKeepsAll(const DibConverter* c, const AVFrame* f) {
    return f->format != AV_PIX_FMT_PAL8 && DibConvertComparesRows(c, f);
}

bool DibConvert(DibConverter* c, const AVFrame* f, uint8_t* pixels, bool spread) {
    if (!Plan(c, f)) return false;
    if (c->widen) {
        WidenChanged(c, f, pixels, spread);
        return true;
    }
    RunShares(int(c->bands.size()), spread, [c, f, pixels](int i) {
        Band& b = c->bands[size_t(i)];
        b.ok = ScaleBand(c, f, b, pixels);
    });
    return std::all_of(c->bands.begin(), c->bands.end(), [](const Band& b) { return b.ok; });
}

void DibConverterClose(DibConverter* c) {
    if (!c) return;
    DropBands(c);
    delete c;
}
