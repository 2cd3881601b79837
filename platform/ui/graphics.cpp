// Fills, regions and copies on 32-bit surfaces.  Everything that can be done
// with plain loops is, so the pixels are exact, the area-averaging scale down
// included; Qt scales up smoothly and rasterises polygons.  Pixels written
// here keep the top byte 0.
#include <QImage>
#include <QPolygon>

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/bytes.h"
#include "platform/ui/ui_internal.h"

namespace {

// The fast preview thread draws too, so the table locks.
std::mutex gRegionMutex;
std::map<RegionId, QRegion> gRegions;
RegionId gNextRegion = 1;

QRegion RegionCopy(RegionId region) {
    std::lock_guard lock(gRegionMutex);
    auto it = gRegions.find(region);
    return it == gRegions.end() ? QRegion() : it->second;
}

RegionId AddRegion(const QRegion& r) {
    std::lock_guard lock(gRegionMutex);
    RegionId id = gNextRegion++;
    gRegions[id] = r;
    return id;
}

// Read-only rows of 32-bit pixels.
struct SourceView {
    const uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0; // in pixels; negative when rows run bottom-up in memory
    bool colourOnly = false; // every top byte is 0 already, as on a surface
};

const uint32_t* SourceRow(const SourceView& v, int64_t y) {
    return v.pixels + static_cast<ptrdiff_t>(y) * v.stride;
}

SourceView ViewOf(const Surface& s) { return {s.pixels, s.width, s.height, s.width, true}; }

// A read-only image over the rows, without a copy.
QImage ImageOf(const SourceView& v) {
    return QImage(reinterpret_cast<const uchar*>(v.pixels), v.width, v.height, v.stride * 4, QImage::Format_RGB32);
}

SourceView ViewOf(const QImage& img) {
    return {reinterpret_cast<const uint32_t*>(img.constBits()), img.width(), img.height(),
            static_cast<int32_t>(img.bytesPerLine() / 4)};
}

uint32_t* Row(Surface& s, int32_t y) { return s.pixels + static_cast<size_t>(y) * static_cast<size_t>(s.width); }

// A line of pixels with their top byte cleared, four at a time where the
// processor has vector registers; a plain copy when there is none to clear.
void CopyLine(uint32_t* to, const uint32_t* from, int32_t count, bool colourOnly) {
    if (colourOnly) {
        std::memcpy(to, from, size_t(count) * sizeof *to);
        return;
    }
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i colours = _mm_set1_epi32(0x00FFFFFF);
    for (; i + 4 <= count; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_and_si128(p, colours));
    }
#endif
    for (; i < count; ++i) to[i] = from[i] & 0xFFFFFF;
}

// Copies src pixel (sx + i, sy + j) to dst (x + i, y + j) over the part of
// the w x h box that is inside the source, the surface and the clip: whole
// lines at a time.
void CopyBox(Surface& dst, int32_t x, int32_t y, int32_t w, int32_t h, const SourceView& src, int32_t sx, int32_t sy) {
    QRect box = QRect(x, y, w, h) & QRect(x - sx, y - sy, src.width, src.height);
    for (const QRect& r : ClipArea(dst, box)) {
        const int32_t left = r.left(), count = r.width(), top = r.top(), bottom = r.bottom();
        for (int32_t row = top; row <= bottom; ++row)
            CopyLine(Row(dst, row) + left, SourceRow(src, row - y + sy) + (left - x + sx), count, src.colourOnly);
    }
}

void StretchNearest(Surface& dst, int32_t x, int32_t y, int32_t w, int32_t h, const SourceView& src, int32_t sx,
                    int32_t sy, int32_t sw, int32_t sh) {
    for (const QRect& r : ClipArea(dst, QRect(x, y, w, h))) {
        for (int32_t row = r.top(); row <= r.bottom(); ++row) {
            int64_t fy = sy + static_cast<int64_t>(row - y) * sh / h;
            if (fy < 0 || fy >= src.height) continue;
            const uint32_t* from = SourceRow(src, fy);
            uint32_t* to = Row(dst, row);
            for (int32_t col = r.left(); col <= r.right(); ++col) {
                int64_t fx = sx + static_cast<int64_t>(col - x) * sw / w;
                if (fx >= 0 && fx < src.width) to[col] = from[fx] & 0xFFFFFF;
            }
        }
    }
}

// Area averaging onto fewer pixels: each pixel of the result is the mean of
// the source pixels under it, each weighed by how much of it lies there.
// Weights are out of 256, so that a line's sums of colours stay in 16 bits.
// Every result pixel takes the same number of source pixels (`taps`), the
// first of them at `first`; those it does not cover weigh 0.  The loops then
// run a fixed count.
struct AreaWeights {
    int32_t taps = 0;
    std::vector<int32_t> first;
    std::vector<uint32_t> weights; // taps per result pixel
};

// Beyond this many source pixels to one, weights out of 256 grow too coarse.
constexpr int32_t kMostAveraged = 64;

AreaWeights WeightsFor(int32_t from, int32_t to) {
    AreaWeights a;
    a.taps = std::min(from, (from + to - 1) / to + 1);
    a.first.resize(size_t(to));
    a.weights.assign(size_t(to) * size_t(a.taps), 0);
    for (int32_t i = 0; i < to; ++i) {
        // In units of 1 / to of a source pixel: result pixel i covers [lo, hi).
        const int64_t lo = int64_t(i) * from, hi = lo + from;
        const int32_t covered = int32_t(lo / to);
        a.first[size_t(i)] = std::min(covered, from - a.taps);
        uint32_t* w = &a.weights[size_t(i) * size_t(a.taps)] + (covered - a.first[size_t(i)]);
        uint32_t total = 0, largest = 0;
        for (int64_t j = covered; j * to < hi; ++j) {
            const int64_t inside = std::min(hi, (j + 1) * to) - std::max(lo, j * to);
            w[j - covered] = uint32_t((inside * 256 + from / 2) / from);
            total += w[j - covered];
            if (w[j - covered] > w[largest]) largest = uint32_t(j - covered);
        }
        // What the rounding lost or gained goes to the largest share.
        w[largest] += 256 - total;
    }
    return a;
}

// Adds a line, weighed, to the sums: red and blue in the two 16-bit halves
// of `rb`, green in the low half of `g` (the high half gathers what the top
// bytes hold, and is not read).  Weights of a column add up to 256, so no
// half overflows.
void AddWeighedLine(const uint32_t* line, uint32_t weight, size_t count, uint32_t* rb, uint32_t* g) {
    size_t x = 0;
#if defined(__SSE2__)
    const __m128i w = _mm_set1_epi16(int16_t(weight));
    const __m128i low = _mm_set1_epi32(0x00FF00FF);
    for (; x + 4 <= count; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x));
        __m128i* sumRb = reinterpret_cast<__m128i*>(rb + x);
        __m128i* sumG = reinterpret_cast<__m128i*>(g + x);
        _mm_storeu_si128(sumRb, _mm_add_epi16(_mm_loadu_si128(sumRb), _mm_mullo_epi16(_mm_and_si128(p, low), w)));
        _mm_storeu_si128(sumG, _mm_add_epi16(_mm_loadu_si128(sumG), _mm_mullo_epi16(_mm_srli_epi16(p, 8), w)));
    }
#endif
    for (; x < count; ++x) {
        rb[x] += weight * (line[x] & 0xFF00FF);
        g[x] = (g[x] + weight * ((line[x] >> 8) & 0xFF)) & 0xFFFF;
    }
}

// The source rectangle (inside the source) averaged down onto w x h
// top-down pixels: the rows under each result row first, whole lines at a
// time (one weight along a line), then across the line of sums.
void AverageDown(const SourceView& src, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t w, int32_t h,
                 uint32_t* out) {
    const AreaWeights across = WeightsFor(sw, w), down = WeightsFor(sh, h);
    const size_t lineWidth = static_cast<size_t>(sw);
    std::vector<uint32_t> rb(lineWidth), g(lineWidth);
    for (int32_t y = 0; y < h; ++y) {
        std::fill(rb.begin(), rb.end(), 0);
        std::fill(g.begin(), g.end(), 0);
        const uint32_t* weights = &down.weights[size_t(y) * size_t(down.taps)];
        for (int32_t k = 0; k < down.taps; ++k) {
            const uint32_t weight = weights[k];
            if (weight == 0) continue;
            AddWeighedLine(SourceRow(src, sy + down.first[size_t(y)] + k) + sx, weight, lineWidth, rb.data(),
                           g.data());
        }
        uint32_t* row = out + size_t(y) * size_t(w);
        const uint32_t* shares = across.weights.data();
        for (size_t i = 0; i < size_t(w); ++i, shares += across.taps) {
            const size_t first = size_t(across.first[i]);
            uint32_t red = 0, green = 0, blue = 0;
            for (int32_t k = 0; k < across.taps; ++k) {
                red += shares[k] * (rb[first + size_t(k)] >> 16);
                green += shares[k] * (g[first + size_t(k)] & 0xFFFF);
                blue += shares[k] * (rb[first + size_t(k)] & 0xFFFF);
            }
            row[i] = ((red + 32768) >> 16) << 16 | ((green + 32768) >> 16) << 8 | ((blue + 32768) >> 16);
        }
    }
}

// A whole factor each way: the plain mean of each block of kx x ky pixels,
// at most 256 of them, so that a sum of colours stays in 16 bits.
constexpr int32_t kMostInBlock = 256;

void BlockMeans(const SourceView& src, int32_t sx, int32_t sy, int32_t kx, int32_t ky, int32_t w, int32_t h,
                uint32_t* out) {
    const size_t width = static_cast<size_t>(w);
    std::vector<uint32_t> rb(width), g(width);
    const uint32_t n = uint32_t(kx * ky), half = n / 2;
    for (int32_t y = 0; y < h; ++y) {
        std::fill(rb.begin(), rb.end(), 0);
        std::fill(g.begin(), g.end(), 0);
        for (int32_t j = 0; j < ky; ++j) {
            const uint32_t* line = SourceRow(src, sy + y * ky + j) + sx;
            for (size_t x = 0; x < width; ++x) {
                const uint32_t* p = line + x * size_t(kx);
                uint32_t sumRb = 0, sumG = 0;
                for (int32_t k = 0; k < kx; ++k) {
                    sumRb += p[k] & 0xFF00FF;
                    sumG += (p[k] >> 8) & 0xFF;
                }
                rb[x] += sumRb;
                g[x] += sumG;
            }
        }
        uint32_t* row = out + size_t(y) * width;
        for (size_t x = 0; x < width; ++x)
            row[x] = ((rb[x] >> 16) + half) / n << 16 | (g[x] + half) / n << 8 | ((rb[x] & 0xFFFF) + half) / n;
    }
}

bool AveragesDown(const SourceView& src, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t w, int32_t h) {
    return w <= sw && h <= sh && sw <= w * kMostAveraged && sh <= h * kMostAveraged && sx >= 0 && sy >= 0 &&
           sx + sw <= src.width && sy + sh <= src.height;
}

// The same rows read the other way up.
SourceView TurnedOver(const SourceView& v) {
    return {SourceRow(v, v.height - 1), v.width, v.height, -v.stride, v.colourOnly};
}

// Qt scales rows that run top-down in memory: rows that run bottom-up are
// scaled as they lie, upside down, and the result is turned back over, so
// that a decoded picture is never copied at its full size first.
void SmoothStretch(Surface& dst, int32_t x, int32_t y, int32_t w, int32_t h, const SourceView& src, int32_t sx,
                   int32_t sy, int32_t sw, int32_t sh) {
    const bool upsideDown = src.stride < 0;
    const int32_t top = upsideDown ? src.height - sy - sh : sy;
    QImage whole = ImageOf(upsideDown ? TurnedOver(src) : src);
    bool all = sx == 0 && top == 0 && sw == src.width && sh == src.height;
    QImage part = all ? whole : whole.copy(sx, top, sw, sh);
    QImage scaled = part.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_RGB32);
    const SourceView out = ViewOf(scaled);
    CopyBox(dst, x, y, w, h, upsideDown ? TurnedOver(out) : out, 0, 0);
}

void Stretch(Surface& dst, int32_t x, int32_t y, int32_t w, int32_t h, const SourceView& src, int32_t sx, int32_t sy,
             int32_t sw, int32_t sh) {
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0 || !dst.pixels || !src.pixels) return;
    if (w == sw && h == sh) {
        CopyBox(dst, x, y, w, h, src, sx, sy);
        return;
    }
    if (!dst.halftone) {
        StretchNearest(dst, x, y, w, h, src, sx, sy, sw, sh);
        return;
    }
    if (!AveragesDown(src, sx, sy, sw, sh, w, h)) {
        SmoothStretch(dst, x, y, w, h, src, sx, sy, sw, sh);
        return;
    }
    std::vector<uint32_t> averaged(size_t(w) * size_t(h));
    const bool blocks = sw % w == 0 && sh % h == 0 && (sw / w) * (sh / h) <= kMostInBlock;
    if (blocks) BlockMeans(src, sx, sy, sw / w, sh / h, w, h, averaged.data());
    else AverageDown(src, sx, sy, sw, sh, w, h, averaged.data());
    CopyBox(dst, x, y, w, h, {averaged.data(), w, h, w, true}, 0, 0);
}

void FillRegionArea(Surface& s, const QRegion& area, Color c) {
    FillArea(s, ClipArea(s, area), c);
}

} // namespace

QImage SurfaceImage(const Surface& s) { return ImageOf(ViewOf(s)); }

QRegion ClipArea(const Surface& s, const QRegion& area) {
    QRegion out = area & QRect(0, 0, s.width, s.height);
    if (s.clip != 0) out &= RegionCopy(s.clip);
    return out;
}

void FillArea(Surface& s, const QRegion& clipped, Color c) {
    if (!s.pixels) return;
    c &= 0xFFFFFF;
    for (const QRect& r : clipped) {
        for (int32_t y = r.top(); y <= r.bottom(); ++y) std::fill_n(Row(s, y) + r.left(), r.width(), c);
    }
}

void ClearTopByte(Surface& s, const QRect& area) {
    QRect r = area & QRect(0, 0, s.width, s.height);
    for (int32_t y = r.top(); y <= r.bottom(); ++y) {
        uint32_t* p = Row(s, y);
        for (int32_t x = r.left(); x <= r.right(); ++x) p[x] &= 0xFFFFFF;
    }
}

void ClearGraphicsTables() {
    {
        std::lock_guard lock(gRegionMutex);
        gRegions.clear();
    }
    ClearFontTable();
}

void FillRect(Surface& s, const Rect& r, Color c) { FillRegionArea(s, QRegion(ToQRect(r)), c); }

void BlackenRect(Surface& s, const Rect& r) { FillRect(s, r, 0); }

RegionId CreateRectRegion(const Rect& r) {
    QRect q = ToQRect(r);
    return AddRegion(q.isValid() ? QRegion(q) : QRegion());
}

RegionId CreatePolygonRegion(const Point* points, int32_t count) {
    QPolygon polygon;
    for (int32_t i = 0; i < count; ++i) polygon << QPoint(points[i].x, points[i].y);
    return AddRegion(QRegion(polygon, Qt::WindingFill));
}

void DeleteRegion(RegionId region) {
    std::lock_guard lock(gRegionMutex);
    gRegions.erase(region);
}

void OffsetRegion(RegionId region, int32_t dx, int32_t dy) {
    std::lock_guard lock(gRegionMutex);
    auto it = gRegions.find(region);
    if (it != gRegions.end()) it->second.translate(dx, dy);
}

Rect RegionBox(RegionId region) {
    QRect box = RegionCopy(region).boundingRect();
    if (box.isEmpty()) return {};
    return ToRect(box);
}

bool RegionContains(RegionId region, int32_t x, int32_t y) { return RegionCopy(region).contains(QPoint(x, y)); }

void FillRegion(Surface& s, RegionId region, Color c) { FillRegionArea(s, RegionCopy(region), c); }

// The border is what the region loses when it must also hold the brush's
// width to the left and right and its height above and below.
void FrameRegion(Surface& s, RegionId region, Color c, int32_t width, int32_t height) {
    QRegion r = RegionCopy(region);
    QRegion inner = r & r.translated(-width, 0) & r.translated(width, 0) & r.translated(0, -height) &
                    r.translated(0, height);
    FillRegionArea(s, r - inner, c);
}

void SetClipRegion(Surface& s, RegionId region) { s.clip = region; }

void BitBlt(Surface& dst, int32_t x, int32_t y, int32_t w, int32_t h, const Surface& src, int32_t sx, int32_t sy) {
    if (w <= 0 || h <= 0 || !dst.pixels || !src.pixels) return;
    if (src.pixels != dst.pixels) {
        CopyBox(dst, x, y, w, h, ViewOf(src), sx, sy);
        return;
    }
    // Overlapping copy within one surface: take the source out first.
    QImage part = SurfaceImage(src).copy(sx, sy, w, h);
    CopyBox(dst, x, y, w, h, ViewOf(part), 0, 0);
}

void StretchBlt(Surface& dst, int32_t x, int32_t y, int32_t w, int32_t h, const Surface& src, int32_t sx, int32_t sy,
                int32_t sw, int32_t sh) {
    if (src.pixels == dst.pixels) {
        QImage copy = SurfaceImage(src).copy();
        Stretch(dst, x, y, w, h, ViewOf(copy), sx, sy, sw, sh);
        return;
    }
    Stretch(dst, x, y, w, h, ViewOf(src), sx, sy, sw, sh);
}

// 32-bit rows are drawn from where they lie; other pictures are first turned
// into top-down 32-bit rows of the source rectangle (parts of it outside the
// picture stay black, as they do when a 32-bit picture is scaled smoothly).
void StretchDib(Surface& dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw,
                int32_t sh, const uint8_t* header, const uint8_t* bits) {
    if (!header || !bits || sw <= 0 || sh <= 0 || Le32(header) < 40) return;
    int32_t picW = static_cast<int32_t>(Le32(header + 4));
    int32_t rawH = static_cast<int32_t>(Le32(header + 8));
    uint16_t bpp = Le16(header + 14);
    if (picW <= 0 || rawH == 0 || rawH == INT32_MIN || (bpp != 24 && bpp != 32)) return;
    bool bottomUp = rawH > 0;
    int32_t picH = bottomUp ? rawH : -rawH;
    size_t stride = ((static_cast<size_t>(picW) * bpp + 31) / 32) * 4;
    size_t bytesPerPixel = bpp / 8;
    if (bpp == 32) {
        const auto* first = reinterpret_cast<const uint32_t*>(bits);
        SourceView view{bottomUp ? first + static_cast<size_t>(picH - 1) * picW : first, picW, picH,
                        bottomUp ? -picW : picW};
        Stretch(dst, x, y, w, h, view, sx, sy, sw, sh);
        return;
    }

    std::vector<uint32_t> rows(static_cast<size_t>(sw) * static_cast<size_t>(sh), 0);
    int32_t x0 = std::max(sx, 0);
    int32_t x1 = std::min(sx + sw, picW);
    for (int32_t j = 0; j < sh; ++j) {
        int32_t py = sy + j;
        if (py < 0 || py >= picH || x0 >= x1) continue;
        const uint8_t* line = bits + stride * static_cast<size_t>(bottomUp ? picH - 1 - py : py);
        uint32_t* out = &rows[static_cast<size_t>(j) * static_cast<size_t>(sw)];
        for (int32_t px = x0; px < x1; ++px) {
            const uint8_t* p = line + static_cast<size_t>(px) * bytesPerPixel;
            out[px - sx] = Rgb(p[2], p[1], p[0]);
        }
    }
    Stretch(dst, x, y, w, h, {rows.data(), sw, sh, sw, true}, 0, 0, sw, sh);
}
