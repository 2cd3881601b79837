// AVISaveV: copies streams unchanged into a new AVI file, sound interleaved
// with the video about once per frame.  Chunks that lie in files go from
// file to file; only what has no file behind it is read into memory.
#include <fcntl.h>

#include <algorithm>
#include <memory>

#include "platform/avi/avi_internal.h"
#include "platform/system.h"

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
    uint32_t paletteFirst = 0;  // palette changes to write before the chunk, in Plan::palettes
    uint32_t paletteCount = 0;
};

struct Plan {
    std::vector<Item> items;
    std::vector<std::vector<uint8_t>> palettes;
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

// Where the chunk of a file that holds sample `from` of a sound stream
// ends, in the stream's positions; 0 when no file's chunk is behind it or
// the chunk does not end on a whole sample.
int64_t FileChunkEnd(AviStream* stream, int64_t from) {
    if (stream->kind == StreamKind::Edit) {
        int64_t before = 0;
        for (const EditPiece& p : stream->pieces) {
            if (from < before + p.length) {
                int64_t end = FileChunkEnd(p.source, p.start + (from - before));
                return end ? before + std::min(end - p.start, p.length) : 0;
            }
            before += p.length;
        }
        return 0;
    }
    const std::vector<uint64_t>& starts = stream->index.byteStart;
    const uint64_t at = uint64_t(from) * stream->unit;
    if (stream->kind != StreamKind::File || stream->unit == 0 || starts.empty() || at >= starts.back()) return 0;
    const uint64_t end = *std::upper_bound(starts.begin(), starts.end(), at);
    return end % stream->unit ? 0 : int64_t(end / stream->unit);
}

void PlanSound(const Source& src, int32_t s, const Grid& g, std::vector<Item>& items) {
    const int64_t most = std::max<int64_t>(1, (64 << 20) / src.unit);
    int64_t from = 0;
    while (from < src.length) {
        int64_t n = std::max<int64_t>(StepAfter(src, g, from), 1);
        int64_t to = std::max(SoundBoundary(src, g, n), from + 1);
        // Where the source's own chunk ends within about a frame the sound
        // is cut there too: such chunks go out as they lie, in runs with
        // the frames around them.
        const int64_t chunkEnd = FileChunkEnd(src.stream, from);
        if (chunkEnd > from && chunkEnd <= SoundBoundary(src, g, n + 1)) to = chunkEnd;
        to = std::min(to, from + most);
        items.push_back({s, from, to - from, TimeNum(src.info, from), Den(src.info), uint32_t((to - from) * src.unit), true, 0, 0});
        from = to;
    }
}

// The palette changes of 8-bit video stay in front of the frames they precede.
void PlanPalettes(const Source& src, Item& item, std::vector<uint8_t>& palette, Plan& plan) {
    std::vector<std::vector<uint8_t>> changes;
    int32_t pos = int32_t(item.first + src.info.start);
    AviStreamPaletteChangesBefore(src.stream, pos, item.first > 0, palette, changes);
    item.paletteFirst = uint32_t(plan.palettes.size());
    item.paletteCount = uint32_t(changes.size());
    for (std::vector<uint8_t>& c : changes) plan.palettes.push_back(std::move(c));
}

int PlanChunks(const Source& src, int32_t s, Plan& plan) {
    std::vector<uint8_t> palette = src.stream->format;
    for (int64_t i = 0; i < src.length; ++i) {
        int64_t bytes = 0, samples = 0;
        int err = StreamReadSamples(src.stream, i, 1, nullptr, 0, bytes, samples);
        if (err != AVIERR_OK) return err;
        bool key = src.info.fccType != streamtypeVIDEO || StreamIsKey(src.stream, i);
        Item item{s, i, 1, TimeNum(src.info, i), Den(src.info), uint32_t(bytes), key, 0, 0};
        if (src.info.fccType == streamtypeVIDEO) PlanPalettes(src, item, palette, plan);
        plan.items.push_back(item);
    }
    return AVIERR_OK;
}

bool Earlier(const Item& a, const Item& b) {
    __int128 l = a.num * __int128(b.den), r = b.num * __int128(a.den);
    return l != r ? l < r : a.s < b.s;
}

// A chunk-per-sample stream: whole chunks.
bool ChunkSpans(AviStream* stream, int64_t first, int64_t count, std::vector<FileSpan>& spans) {
    const ChunkIndex& ix = stream->index;
    if (first < 0 || first + count > int64_t(ix.offset.size())) return false;
    for (int64_t i = first; i < first + count; ++i)
        spans.push_back({stream->file->fd, ix.offset[size_t(i)], ix.size[size_t(i)] & kChunkSizeMask});
    return true;
}

// Fixed-size samples: a byte range over the concatenated chunks.
bool ByteSpans(AviStream* stream, int64_t first, int64_t count, std::vector<FileSpan>& spans) {
    const ChunkIndex& ix = stream->index;
    uint64_t at = uint64_t(first) * stream->unit;
    uint64_t end = at + uint64_t(count) * stream->unit;
    if (first < 0 || end > ix.byteStart.back()) return false;
    size_t i = size_t(std::upper_bound(ix.byteStart.begin(), ix.byteStart.end(), at) - ix.byteStart.begin()) - 1;
    for (; at < end; ++i) {
        uint64_t take = std::min(ix.byteStart[i + 1], end) - at;
        if (take) spans.push_back({stream->file->fd, ix.offset[i] + (at - ix.byteStart[i]), take});
        at += take;
    }
    return true;
}

bool EditSpans(AviStream* stream, int64_t first, int64_t count, std::vector<FileSpan>& spans) {
    int64_t before = 0;
    for (const EditPiece& p : stream->pieces) {
        int64_t a = std::clamp<int64_t>(first - before, 0, p.length);
        int64_t b = std::clamp<int64_t>(first + count - before, 0, p.length);
        before += p.length;
        if (b > a && !StreamFileSpans(p.source, p.start + a, b - a, spans)) return false;
    }
    return before >= first + count;
}

// The sources are read front to back (with the gaps of the cuts): ask for read-ahead.
void AdviseSequential(AviStream* stream) {
    if (stream->kind == StreamKind::File) posix_fadvise(stream->file->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (stream->kind != StreamKind::Edit) return;
    for (const EditPiece& p : stream->pieces) AdviseSequential(p.source);
}

uint64_t SpanBytes(const std::vector<FileSpan>& spans) {
    uint64_t n = 0;
    for (const FileSpan& s : spans) n += s.bytes;
    return n;
}

// Memory for chunks without a file, grown without being zeroed.
struct Scratch {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
    uint8_t* Take(size_t n) {
        if (n > size) {
            size = std::max(n, 2 * size);
            data.reset(new uint8_t[size]);
        }
        return data.get();
    }
};

int WriteFromMemory(AviWriter* w, AviStream* stream, const Item& it, Scratch& scratch) {
    uint8_t* buf = scratch.Take(std::max<size_t>(it.bytes, 1));
    int64_t bytes = 0, samples = 0;
    int err = StreamReadSamples(stream, it.first, it.count, buf, std::max<int64_t>(it.bytes, 1), bytes, samples);
    if (err == AVIERR_OK && bytes != it.bytes) err = AVIERR_FILEREAD;
    if (err != AVIERR_OK) return err;
    return WriterChunk(w, it.s, buf, it.bytes, it.key);
}

int WritePalettes(AviWriter* w, const Item& it, const Plan& plan) {
    for (uint32_t k = 0; k < it.paletteCount; ++k) {
        int err = WriterPaletteChange(w, it.s, plan.palettes[it.paletteFirst + k]);
        if (err != AVIERR_OK) return err;
    }
    return AVIERR_OK;
}

int WriteItems(AviWriter* w, const std::vector<Source>& sources, const Plan& plan, AviSaveProgress progress) {
    const std::vector<Item>& items = plan.items;
    for (const Source& src : sources) AdviseSequential(src.stream);
    std::vector<FileSpan> spans;
    Scratch scratch;
    uint64_t done = 0;
    for (const Item& it : items) {
        if (progress && !progress(done++, items.size())) return AVIERR_USERABORT;
        AviStream* stream = sources[size_t(it.s)].stream;
        spans.clear();
        bool inFiles = StreamFileSpans(stream, it.first, it.count, spans) && SpanBytes(spans) == it.bytes;
        int err = WritePalettes(w, it, plan);
        if (err != AVIERR_OK) return err;
        err = inFiles ? WriterChunkFromFiles(w, it.s, spans, it.bytes, it.key)
                          : WriteFromMemory(w, stream, it, scratch);
        if (err != AVIERR_OK) return err;
    }
    if (progress && !progress(done, items.size())) return AVIERR_USERABORT;
    return AVIERR_OK;
}

// The chunks to come as the writer plans them, and the bytes they take
// with their index entries and the file's headers.
struct Units {
    std::vector<WriterUnit> units;
    uint64_t bytes = 64 << 10;
    void Add(int32_t stream, uint32_t size, const std::vector<uint8_t>* palettes, uint32_t count) {
        WriterUnit u{uint16_t(stream), RiffChunkBytes(size), count};
        for (uint32_t k = 0; k < count; ++k) u.bytes += RiffChunkBytes(palettes[k].size());
        units.push_back(u);
        bytes += u.bytes + 24 * (count + 1);
    }
};

Units PlanUnits(const Plan& plan) {
    Units u;
    u.units.reserve(plan.items.size());
    for (const Item& it : plan.items)
        u.Add(it.s, it.bytes, it.paletteCount ? &plan.palettes[it.paletteFirst] : nullptr, it.paletteCount);
    return u;
}

// Whether the folder of `path` can take that many bytes.
bool RoomFor(const std::string& path, uint64_t bytes) {
    const size_t slash = path.rfind('/');
    const int64_t free = FolderFreeBytes(slash == std::string::npos ? "." : path.substr(0, std::max<size_t>(slash, 1)));
    return free < 0 || uint64_t(free) >= bytes;
}

} // namespace

bool StreamFileSpans(AviStream* stream, int64_t first, int64_t count, std::vector<FileSpan>& spans) {
    if (stream->kind == StreamKind::Edit) return EditSpans(stream, first, count, spans);
    if (stream->kind != StreamKind::File) return false;
    return stream->unit ? ByteSpans(stream, first, count, spans) : ChunkSpans(stream, first, count, spans);
}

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
    Plan plan;
    std::vector<Item>& items = plan.items;
    for (int32_t i = 0; i < count; ++i) {
        const Source& src = sources[size_t(i)];
        if (src.unit) {
            PlanSound(src, i, grid, items);
            continue;
        }
        int err = PlanChunks(src, i, plan);
        if (err != AVIERR_OK) return err;
    }
    std::stable_sort(items.begin(), items.end(), Earlier);
    const Units units = PlanUnits(plan);
    // A save fails before it writes when its output cannot fit.
    if (!RoomFor(path, units.bytes)) return AVIERR_FILEWRITE;
    AviWriter* w = WriterOpen(path);
    if (!w) return AVIERR_FILEOPEN;
    for (int32_t i = 0; i < count; ++i) {
        WriterAddStream(w, sources[size_t(i)].info);
        WriterSetFormat(w, i, sources[size_t(i)].stream->format);
    }
    WriterPlanRiffs(w, units.units);
    int err = WriteItems(w, sources, plan, progress);
    if (err == AVIERR_OK) return WriterClose(w);
    WriterAbandon(w);
    return err;
}

namespace {

int CopyFrame(AviWriter* w, const AviFrameCopy& f, std::vector<FileSpan>& spans, Scratch& scratch) {
    for (const std::vector<uint8_t>& p : f.palettesBefore) {
        int err = WriterPaletteChange(w, 0, p);
        if (err != AVIERR_OK) return err;
    }
    const int64_t first = int64_t(f.pos) - int64_t(f.stream->info.start);
    spans.clear();
    if (StreamFileSpans(f.stream, first, 1, spans) && SpanBytes(spans) == f.bytes)
        return WriterChunkFromFiles(w, 0, spans, f.bytes, f.key);
    Item it;
    it.first = first;
    it.count = 1;
    it.bytes = f.bytes;
    it.key = f.key;
    return WriteFromMemory(w, f.stream, it, scratch);
}

int CopyFrames(AviWriter* w, const std::vector<AviFrameCopy>& frames, AviSaveProgress progress) {
    std::vector<FileSpan> spans;
    Scratch scratch;
    AviStream* advised = nullptr;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].stream != advised) AdviseSequential(advised = frames[i].stream);
        int err = CopyFrame(w, frames[i], spans, scratch);
        if (err != AVIERR_OK) return err;
        if (progress && !progress(i + 1, frames.size())) return AVIERR_USERABORT;
    }
    return AVIERR_OK;
}

} // namespace

int AviCopyFramesUnder(const std::string& path, const std::vector<uint8_t>& header, uint32_t moviPos,
                       const std::vector<AviFrameCopy>& frames, AviSaveProgress progress,
                       std::vector<AviIndexEntry>& firstIndex, uint64_t& fileBytes) {
    Units units;
    units.units.reserve(frames.size());
    for (const AviFrameCopy& f : frames)
        units.Add(0, f.bytes, f.palettesBefore.data(), uint32_t(f.palettesBefore.size()));
    if (!RoomFor(path, units.bytes)) return AVIERR_FILEWRITE;
    AviWriter* w = WriterOpen(path);
    if (!w) return AVIERR_FILEOPEN;
    int err = !WriterKeepHeader(w, header, moviPos) ? AVIERR_BADFORMAT
              : !WriterPlanRiffs(w, units.units) ? AVIERR_UNSUPPORTED
                                                   : CopyFrames(w, frames, progress);
    if (err == AVIERR_OK) return WriterClose(w, &firstIndex, &fileBytes);
    WriterAbandon(w);
    return err;
}
