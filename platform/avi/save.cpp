// AVISaveV: copies streams unchanged into a new AVI file, sound interleaved
// with the video about once per frame.
#include <algorithm>

#include "platform/avi/avi_internal.h"

namespace {

// One chunk to write: samples [first, first + count) of stream `s`, due at
// time num / den seconds.
struct Item {
    int32_t s = 0;
    int64_t first = 0;
    int64_t count = 0;
    __int128 num = 0;
    uint64_t den = 1;
    uint32_t bytes = 0;
    bool key = true;
};

struct Source {
    AviStream* stream = nullptr;
    AviStreamInfo info;
    int64_t length = 0;
    uint32_t unit = 0;
};

uint64_t Den(const AviStreamInfo& info) { return info.rate ? info.rate : 1; }

__int128 TimeNum(const AviStreamInfo& info, int64_t index) { return __int128(int64_t(info.start) + index) * info.scale; }

// The grid that sound is cut to: the first video stream's frames, or tenths of a second.
struct Grid {
    int64_t start = 0;
    uint64_t scale = 1;
    uint64_t rate = 10;
};

Grid MakeGrid(const std::vector<Source>& sources) {
    Grid g;
    for (const Source& src : sources) {
        if (src.info.fccType != streamtypeVIDEO || src.info.rate == 0 || src.info.scale == 0) continue;
        g.start = src.info.start;
        g.scale = src.info.scale;
        g.rate = src.info.rate;
        break;
    }
    return g;
}

// Sample of a fixed-size sound stream at which grid step n begins (64-bit
// math from the frame's exact time, never from rounded milliseconds).
int64_t SoundBoundary(const Source& src, const Grid& g, int64_t n) {
    __int128 t = __int128(g.start + n) * g.scale * Den(src.info);
    __int128 per = __int128(g.rate) * (src.info.scale ? src.info.scale : 1);
    int64_t sample = int64_t(t / per) - int64_t(src.info.start);
    return std::clamp<int64_t>(sample, 0, src.length);
}

// First grid step whose boundary lies past sample `from`.
int64_t StepAfter(const Source& src, const Grid& g, int64_t from) {
    __int128 need = __int128(from + int64_t(src.info.start) + 1) * g.rate * (src.info.scale ? src.info.scale : 1);
    __int128 per = __int128(g.scale) * Den(src.info);
    return int64_t((need + per - 1) / per) - g.start;
}

void PlanSound(const Source& src, int32_t s, const Grid& g, std::vector<Item>& items) {
    const int64_t most = std::max<int64_t>(1, (64 << 20) / src.unit);
    int64_t from = 0;
    while (from < src.length) {
        int64_t n = std::max<int64_t>(StepAfter(src, g, from), 1);
        int64_t to = std::min(std::max(SoundBoundary(src, g, n), from + 1), from + most);
        items.push_back({s, from, to - from, TimeNum(src.info, from), Den(src.info), uint32_t((to - from) * src.unit), true});
        from = to;
    }
}

int PlanChunks(const Source& src, int32_t s, std::vector<Item>& items) {
    for (int64_t i = 0; i < src.length; ++i) {
        int64_t bytes = 0, samples = 0;
        int err = StreamReadSamples(src.stream, i, 1, nullptr, 0, bytes, samples);
        if (err != AVIERR_OK) return err;
        bool key = src.info.fccType != streamtypeVIDEO || StreamIsKey(src.stream, i);
        items.push_back({s, i, 1, TimeNum(src.info, i), Den(src.info), uint32_t(bytes), key});
    }
    return AVIERR_OK;
}

bool Earlier(const Item& a, const Item& b) {
    __int128 l = a.num * __int128(b.den), r = b.num * __int128(a.den);
    return l != r ? l < r : a.s < b.s;
}

int WriteItems(AviWriter* w, const std::vector<Source>& sources, const std::vector<Item>& items,
               AviSaveProgress progress) {
    std::vector<uint8_t> buf;
    uint64_t done = 0;
    for (const Item& it : items) {
        if (progress) progress(done++, items.size());
        buf.resize(std::max<size_t>(it.bytes, 1));
        int64_t bytes = 0, samples = 0;
        int err = StreamReadSamples(sources[size_t(it.s)].stream, it.first, it.count, buf.data(), int64_t(buf.size()),
                                    bytes, samples);
        if (err == AVIERR_OK && bytes != it.bytes) err = AVIERR_FILEREAD;
        if (err == AVIERR_OK) err = WriterChunk(w, it.s, buf.data(), it.bytes, it.key);
        if (err != AVIERR_OK) return err;
    }
    return AVIERR_OK;
}

} // namespace

int AVISaveV(const std::string& path, int32_t count, AviStream** streams, AviCompressOptions** options,
             AviSaveProgress progress) {
    if (count <= 0 || count > 99 || !streams) return AVIERR_BADPARAM;
    std::vector<Source> sources(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        AviStream* st = streams[i];
        if (!st || (options && options[i])) return AVIERR_UNSUPPORTED;
        if (st->kind != StreamKind::File && st->kind != StreamKind::Edit) return AVIERR_UNSUPPORTED;
        sources[size_t(i)].stream = st;
        AVIStreamInfo(st, &sources[size_t(i)].info);
        sources[size_t(i)].length = StreamSampleCount(st);
        sources[size_t(i)].unit = st->unit;
    }
    Grid grid = MakeGrid(sources);
    std::vector<Item> items;
    for (int32_t i = 0; i < count; ++i) {
        const Source& src = sources[size_t(i)];
        if (src.unit) {
            PlanSound(src, i, grid, items);
            continue;
        }
        int err = PlanChunks(src, i, items);
        if (err != AVIERR_OK) return err;
    }
    std::stable_sort(items.begin(), items.end(), Earlier);
    AviWriter* w = WriterOpen(path);
    if (!w) return AVIERR_FILEOPEN;
    for (int32_t i = 0; i < count; ++i) {
        WriterAddStream(w, sources[size_t(i)].info);
        WriterSetFormat(w, i, sources[size_t(i)].stream->format);
    }
    std::vector<uint32_t> sizes(items.size());
    for (size_t i = 0; i < items.size(); ++i) sizes[i] = items[i].bytes;
    WriterPlanRiffs(w, sizes);
    int err = WriteItems(w, sources, items, progress);
    int closeErr = WriterClose(w);
    return err != AVIERR_OK ? err : closeErr;
}
