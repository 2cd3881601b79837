// AVI writer: chunks go out as they come; the header, 'idx1' and the OpenDML
// indexes are written when the file is closed.  The header sits in a fixed
// region in front of the movie list, filled up by a 'JUNK' chunk so that
// the 'movi' code of an ordinary one-stream file lands at offset 2044.
//
// Chunks gather in a buffer that stays in the processor's cache and goes
// out in big writes: for frames of a few hundred KiB at odd offsets that is
// faster than a kernel copy of each.  A chunk of half the buffer or more goes
// out straight from its data (one writev with what is buffered), or, when
// it lies in a file, is copied file to file by the kernel.
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/avi/avi_internal.h"
#include "platform/system.h"

namespace {

constexpr uint64_t kHeaderRegion = 2036;      // the first 'LIST movi' starts here
constexpr uint32_t kDefaultRiffs = 16;        // super index room when the size is not known
constexpr size_t kBufferBytes = 2 << 20;
constexpr size_t kDirectBytes = kBufferBytes / 2; // data this big is never copied into the buffer
std::atomic<uint64_t> g_riffLimit{0x40000000};

struct SuperEntry {
    uint64_t offset = 0;
    uint32_t size = 0;
    uint32_t duration = 0;
};

struct WStream {
    AviStreamInfo info;
    std::vector<uint8_t> format;
    uint32_t ckid = 0;
    uint32_t unit = 0;
    uint32_t maxChunk = 0;
    int64_t samples = 0;
    std::vector<SuperEntry> super;
};

struct WEntry {
    uint64_t data;
    uint32_t size;
    uint16_t stream;
    uint8_t key;
    uint8_t palette;  // a '##pc' chunk: no frame
};

uint32_t IndexCode(int32_t n) { return FourCC('i', 'x', char('0' + n / 10), char('0' + n % 10)); }

} // namespace

struct AviWriter {
    OutFile out;
    bool failed = false;
    bool started = false;
    std::vector<WStream> streams;
    std::unique_ptr<uint8_t[]> buf{new uint8_t[kBufferBytes]}; // not zeroed: only `used` bytes count
    size_t used = 0;
    uint64_t pos = 0;          // end of what has been emitted
    uint64_t region = kHeaderRegion;
    uint32_t capacity = kDefaultRiffs;
    uint32_t riffs = 0;
    uint64_t riffStart = 0;
    uint64_t moviList = 0;     // 'LIST' of the current movie list
    size_t riffFirst = 0;      // first entry of the current RIFF
    uint64_t firstRiffEnd = 0;
    uint64_t firstMoviSize = 0;
    int64_t firstRiffFrames = 0;
    std::vector<WEntry> entries;
};

namespace {

// The first failed write fails the file; it is told where it happened.
void WriteFailed(AviWriter* w) {
    if (!w->failed) LogSystemFailure("write", w->out.path);
    w->failed = true;
}

// Every write goes through the write seam, so a full disk fails the file.
void Flush(AviWriter* w) {
    if (!w->failed && w->used && !FdWriteAll(w->out.fd, w->buf.get(), w->used)) WriteFailed(w);
    w->used = 0;
}

// The budget is taken by the caller.
bool WriteVec(int fd, iovec* v, int count) {
    while (count > 0) {
        ssize_t got = writev(fd, v, count);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        size_t n = size_t(got);
        for (; count > 0 && n >= v->iov_len; ++v, --count) n -= v->iov_len;
        if (count == 0) break;
        v->iov_base = static_cast<uint8_t*>(v->iov_base) + n;
        v->iov_len -= n;
    }
    return true;
}

// What is buffered, then `data`, in one call.
void EmitDirect(AviWriter* w, const void* data, size_t n) {
    iovec v[2] = {{w->buf.get(), w->used}, {const_cast<void*>(data), n}};
    if (!w->failed && !(WriteBudgetTake(w->used + n) && WriteVec(w->out.fd, v, 2))) WriteFailed(w);
    w->used = 0;
    w->pos += n;
}

void Emit(AviWriter* w, const void* data, size_t n) {
    if (n >= kDirectBytes) {
        EmitDirect(w, data, n);
        return;
    }
    if (w->used + n > kBufferBytes) Flush(w);
    memcpy(w->buf.get() + w->used, data, n);
    w->used += n;
    w->pos += n;
}

// File data is read straight into the buffer.
int EmitRead(AviWriter* w, const FileSpan& span) {
    if (w->used + span.bytes > kBufferBytes) Flush(w);
    if (!ReadExact(span.fd, span.offset, w->buf.get() + w->used, size_t(span.bytes))) return AVIERR_FILEREAD;
    w->used += size_t(span.bytes);
    w->pos += span.bytes;
    return AVIERR_OK;
}

// Through the buffer, for files the kernel cannot copy between.  The budget is taken.
int CopyThrough(AviWriter* w, int fd, uint64_t offset, uint64_t left) {
    while (left > 0) {
        size_t n = size_t(std::min<uint64_t>(left, kBufferBytes));
        if (!ReadExact(fd, offset, w->buf.get(), n)) return AVIERR_FILEREAD;
        iovec v{w->buf.get(), n};
        if (!WriteVec(w->out.fd, &v, 1)) {
            WriteFailed(w);
            return AVIERR_FILEWRITE;
        }
        offset += n;
        left -= n;
    }
    return AVIERR_OK;
}

bool DiskFull(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// A span copied file to file; the buffer is empty.  A source that ends
// early is a read failure.
int CopySpan(AviWriter* w, const FileSpan& span) {
    if (w->failed) return AVIERR_FILEWRITE;
    if (!WriteBudgetTake(span.bytes)) {
        WriteFailed(w);
        return AVIERR_FILEWRITE;
    }
    w->pos += span.bytes;
    loff_t in = loff_t(span.offset);
    uint64_t left = span.bytes;
    while (left > 0) {
        ssize_t got = copy_file_range(span.fd, &in, w->out.fd, nullptr, size_t(left), 0);
        if (got > 0) {
            left -= uint64_t(got);
            continue;
        }
        if (got == 0) return AVIERR_FILEREAD;
        if (errno == EINTR) continue;
        if (DiskFull(errno)) {
            WriteFailed(w);
            return AVIERR_FILEWRITE;
        }
        // EXDEV, EINVAL, ENOSYS and the like: the copy goes through memory;
        // a real read or write error shows itself there.
        return CopyThrough(w, span.fd, uint64_t(in), left);
    }
    return AVIERR_OK;
}

void Emit32(AviWriter* w, uint32_t v) {
    uint8_t b[4];
    Put32(b, v);
    Emit(w, b, 4);
}

void PatchAt(AviWriter* w, uint64_t offset, const void* data, size_t n) {
    Flush(w);
    if (!w->failed && !FdWriteAllAt(w->out.fd, offset, data, n)) WriteFailed(w);
}

void Patch32(AviWriter* w, uint64_t offset, uint32_t v) {
    uint8_t b[4];
    Put32(b, v);
    PatchAt(w, offset, b, 4);
}

bool IsVideoStream(const WStream& s) { return s.info.fccType == streamtypeVIDEO; }

uint32_t IndxBytes(uint32_t capacity) { return 8 + 24 + 16 * capacity; }

size_t Even(size_t n) { return n + (n & 1); }

// Bytes of the 'hdrl' list, its 12-byte head included.
uint64_t HdrlBytes(const AviWriter* w, bool odml, uint32_t capacity) {
    uint64_t n = 12 + 64;
    for (const WStream& s : w->streams) {
        n += 12 + 64 + 8 + Even(s.format.size());
        if (odml) n += IndxBytes(capacity);
        if (!s.info.name.empty()) n += 8 + Even(s.info.name.size() + 1);
    }
    if (odml) n += 12 + 8 + 248;
    return n;
}

uint64_t RegionFor(const AviWriter* w, uint32_t capacity) {
    uint64_t needed = 12 + HdrlBytes(w, capacity > 1, capacity) + 8;
    if (needed <= kHeaderRegion) return kHeaderRegion;
    return kHeaderRegion + (needed - kHeaderRegion + 2047) / 2048 * 2048;
}

// RIFFs a chunk sequence needs under the current limit, after a header region of `region` bytes.
uint32_t CountRiffs(const std::vector<uint32_t>& chunkSizes, uint64_t region) {
    uint64_t limit = g_riffLimit.load();
    uint64_t pos = region + 12, riffStart = 0;
    uint32_t riffs = 1;
    bool any = false;
    for (uint32_t size : chunkSizes) {
        uint64_t bytes = 8 + uint64_t(size) + (size & 1);
        if (any && pos + bytes - riffStart > limit) {
            riffs++;
            riffStart = pos;
            pos += 24;
        }
        pos += bytes;
        any = true;
    }
    return riffs;
}

void Start(AviWriter* w) {
    w->started = true;
    w->region = RegionFor(w, w->capacity);
    for (size_t i = 0; i < w->streams.size(); ++i) {
        WStream& s = w->streams[i];
        bool compressed = s.format.size() < 20 || Le32(s.format.data() + 16) != 0;
        s.ckid = StreamChunkId(int32_t(i), s.info.fccType, compressed);
        s.unit = SampleUnit(s.info, s.format);
    }
    std::vector<uint8_t> zeros(w->region);
    Emit(w, zeros.data(), zeros.size());
    w->moviList = w->pos;
    Emit32(w, ckidLIST);
    Emit32(w, 0);
    Emit32(w, ckidMOVI);
    w->riffs = 1;
}

void WriteStandardIndexes(AviWriter* w) {
    for (size_t s = 0; s < w->streams.size(); ++s) {
        std::vector<uint8_t> ix;
        uint32_t count = 0;
        int64_t duration = 0;
        for (size_t i = w->riffFirst; i < w->entries.size(); ++i) {
            const WEntry& e = w->entries[i];
            if (e.stream != s || e.palette) continue;
            uint8_t rec[8];
            Put32(rec, uint32_t(e.data - w->moviList));
            Put32(rec + 4, e.size | (e.key ? 0 : kChunkKeyBit));
            ix.insert(ix.end(), rec, rec + 8);
            ++count;
            duration += w->streams[s].unit ? e.size / w->streams[s].unit : 1;
        }
        if (count == 0) continue;
        uint8_t h[32] = {};
        Put32(h, IndexCode(int32_t(s)));
        Put32(h + 4, 24 + 8 * count);
        Put16(h + 8, 2);
        h[11] = 1;
        Put32(h + 12, count);
        Put32(h + 16, w->streams[s].ckid);
        Put64(h + 20, w->moviList);
        w->streams[s].super.push_back({w->pos, 32 + 8 * count, uint32_t(duration)});
        Emit(w, h, sizeof h);
        Emit(w, ix.data(), ix.size());
    }
}

void WriteIdx1(AviWriter* w) {
    uint64_t movi = w->moviList + 8;
    Emit32(w, ckidIDX1);
    Emit32(w, uint32_t(16 * (w->entries.size() - w->riffFirst)));
    for (size_t i = w->riffFirst; i < w->entries.size(); ++i) {
        const WEntry& e = w->entries[i];
        uint8_t rec[16];
        const uint32_t ckid = w->streams[e.stream].ckid;
        Put32(rec, e.palette ? PaletteChunkId(ckid) : ckid);
        Put32(rec + 4, e.palette ? AVIIF_NOTIME : e.key ? AVIIF_KEYFRAME : 0);
        Put32(rec + 8, uint32_t(e.data - 8 - movi));
        Put32(rec + 12, e.size);
        Emit(w, rec, 16);
    }
}

void FinishRiff(AviWriter* w, bool last) {
    bool odml = !last || w->riffs > 1;
    if (odml) WriteStandardIndexes(w);
    uint64_t moviSize = w->pos - w->moviList - 8;
    if (w->riffs == 1) {
        w->firstMoviSize = moviSize;
        for (const WEntry& e : w->entries) w->firstRiffFrames += IsVideoStream(w->streams[e.stream]) && !e.palette;
        WriteIdx1(w);
        w->firstRiffEnd = w->pos;
        return;
    }
    Patch32(w, w->moviList + 4, uint32_t(moviSize));
    Patch32(w, w->riffStart + 4, uint32_t(w->pos - w->riffStart - 8));
}

void NewRiff(AviWriter* w) {
    FinishRiff(w, false);
    w->riffStart = w->pos;
    Emit32(w, ckidRIFF);
    Emit32(w, 0);
    Emit32(w, ckidAVIX);
    w->moviList = w->pos;
    Emit32(w, ckidLIST);
    Emit32(w, 0);
    Emit32(w, ckidMOVI);
    w->riffFirst = w->entries.size();
    ++w->riffs;
}

struct Out {
    std::vector<uint8_t> b;
    void U32(uint32_t v) {
        uint8_t x[4];
        Put32(x, v);
        b.insert(b.end(), x, x + 4);
    }
    void Bytes(const void* p, size_t n) {
        const auto* q = static_cast<const uint8_t*>(p);
        b.insert(b.end(), q, q + n);
    }
    void Pad() {
        if (b.size() & 1) b.push_back(0);
    }
};

void PutAvih(const AviWriter* w, Out& o, bool odml) {
    uint8_t a[56] = {};
    uint32_t maxChunk = 0;
    uint64_t bytes = 0;
    for (const WStream& s : w->streams) maxChunk = std::max(maxChunk, s.maxChunk);
    for (const WEntry& e : w->entries) bytes += e.size;
    const WStream* video = nullptr;
    for (const WStream& s : w->streams)
        if (IsVideoStream(s) && !video) video = &s;
    if (video && video->info.rate) {
        Put32(a, uint32_t(uint64_t(video->info.scale) * 1000000 / video->info.rate));
        double seconds = double(video->samples) * video->info.scale / video->info.rate;
        if (seconds > 0) Put32(a + 4, uint32_t(std::min(double(bytes) / seconds, 4e9)));
        int32_t width = video->format.size() >= 12 ? int32_t(Le32(video->format.data() + 4)) : 0;
        int32_t height = video->format.size() >= 12 ? int32_t(Le32(video->format.data() + 8)) : 0;
        Put32(a + 32, uint32_t(width));
        Put32(a + 36, uint32_t(height < 0 ? -height : height));
    }
    Put32(a + 12, AVIF_HASINDEX | AVIF_ISINTERLEAVED);
    Put32(a + 16, uint32_t(odml ? w->firstRiffFrames : (video ? video->samples : 0)));
    Put32(a + 24, uint32_t(w->streams.size()));
    Put32(a + 28, maxChunk);
    o.U32(ckidAVIH);
    o.U32(56);
    o.Bytes(a, 56);
}

void PutStrl(const AviWriter* w, const WStream& s, Out& o, bool odml) {
    size_t at = o.b.size();
    o.U32(ckidLIST);
    o.U32(0);
    o.U32(ckidSTRL);
    AviStreamInfo info = s.info;
    info.length = uint32_t(std::min<int64_t>(s.samples, UINT32_MAX));
    info.suggestedBufferSize = std::max(info.suggestedBufferSize, s.maxChunk);
    uint8_t strh[56];
    StrhFromStreamInfo(info, strh);
    o.U32(ckidSTRH);
    o.U32(56);
    o.Bytes(strh, 56);
    o.U32(ckidSTRF);
    o.U32(uint32_t(s.format.size()));
    o.Bytes(s.format.data(), s.format.size());
    o.Pad();
    if (odml) {
        std::vector<uint8_t> indx(IndxBytes(w->capacity));
        Put32(indx.data(), ckidINDX);
        Put32(indx.data() + 4, uint32_t(indx.size() - 8));
        Put16(indx.data() + 8, 4);
        Put32(indx.data() + 12, uint32_t(s.super.size()));
        Put32(indx.data() + 16, s.ckid);
        for (size_t i = 0; i < s.super.size(); ++i) {
            uint8_t* e = indx.data() + 32 + 16 * i;
            Put64(e, s.super[i].offset);
            Put32(e + 8, s.super[i].size);
            Put32(e + 12, s.super[i].duration);
        }
        o.Bytes(indx.data(), indx.size());
    }
    if (!info.name.empty()) {
        o.U32(ckidSTRN);
        o.U32(uint32_t(info.name.size() + 1));
        o.Bytes(info.name.c_str(), info.name.size() + 1);
        o.Pad();
    }
    Put32(o.b.data() + at + 4, uint32_t(o.b.size() - at - 8));
}

void WriteHeader(AviWriter* w) {
    bool odml = w->riffs > 1;
    Out o;
    o.U32(ckidRIFF);
    o.U32(uint32_t(w->firstRiffEnd - 8));
    o.U32(ckidAVI);
    o.U32(ckidLIST);
    o.U32(0);
    o.U32(ckidHDRL);
    PutAvih(w, o, odml);
    for (const WStream& s : w->streams) PutStrl(w, s, o, odml);
    if (odml) {
        int64_t frames = 0;
        for (const WStream& s : w->streams)
            if (IsVideoStream(s)) frames = std::max(frames, s.samples);
        uint8_t dmlh[248] = {};
        Put32(dmlh, uint32_t(frames));
        o.U32(ckidLIST);
        o.U32(4 + 8 + 248);
        o.U32(ckidODML);
        o.U32(ckidDMLH);
        o.U32(248);
        o.Bytes(dmlh, 248);
    }
    Put32(o.b.data() + 16, uint32_t(o.b.size() - 20));
    // The region was sized for the largest header; the rest is filler.
    o.U32(ckidJUNK);
    o.U32(uint32_t(w->region - o.b.size() - 4));
    o.b.resize(w->region, 0);
    o.U32(ckidLIST);
    o.U32(uint32_t(w->firstMoviSize));
    PatchAt(w, 0, o.b.data(), o.b.size());
}

} // namespace

void AviSetRiffLimit(uint64_t bytes) { g_riffLimit = std::clamp<uint64_t>(bytes, 64, 0x7FFFFFFF); }

AviWriter* WriterOpen(const std::string& path) {
    OutFile out;
    if (!OutFileCreate(out, path)) return nullptr;
    AviWriter* w = new AviWriter;
    w->out = out;
    return w;
}

int32_t WriterAddStream(AviWriter* w, const AviStreamInfo& info) {
    if (w->started || w->streams.size() >= 100) return -1;
    w->streams.emplace_back();
    w->streams.back().info = info;
    return int32_t(w->streams.size() - 1);
}

void WriterSetFormat(AviWriter* w, int32_t stream, const std::vector<uint8_t>& format) {
    w->streams[size_t(stream)].format = format;
}

namespace {

// The chunk's header, in a new RIFF when this one would pass its limit.
int ChunkHead(AviWriter* w, int32_t stream, uint32_t size, bool key, bool palette = false) {
    if (size > kChunkSizeMask) return AVIERR_BADPARAM;
    if (!w->started) Start(w);
    uint64_t bytes = 8 + uint64_t(size) + (size & 1);
    if (w->entries.size() > w->riffFirst && w->pos + bytes - w->riffStart > g_riffLimit.load()) {
        if (w->riffs >= w->capacity) return AVIERR_FILEWRITE;
        NewRiff(w);
    }
    const uint32_t ckid = w->streams[size_t(stream)].ckid;
    Emit32(w, palette ? PaletteChunkId(ckid) : ckid);
    Emit32(w, size);
    w->entries.push_back({w->pos, size, uint16_t(stream), uint8_t(key), uint8_t(palette)});
    return AVIERR_OK;
}

int ChunkTail(AviWriter* w, int32_t stream, uint32_t size) {
    if (size & 1) Emit(w, "", 1);
    WStream& s = w->streams[size_t(stream)];
    s.maxChunk = std::max(s.maxChunk, size);
    s.samples += s.unit ? size / s.unit : 1;
    return w->failed ? AVIERR_FILEWRITE : AVIERR_OK;
}

} // namespace

int WriterChunk(AviWriter* w, int32_t stream, const uint8_t* data, uint32_t size, bool key) {
    int err = ChunkHead(w, stream, size, key);
    if (err != AVIERR_OK) return err;
    if (size) Emit(w, data, size);
    return ChunkTail(w, stream, size);
}

int WriterPaletteChange(AviWriter* w, int32_t stream, const std::vector<uint8_t>& payload) {
    // A payload is 4 + 4n bytes: never padded.
    int err = ChunkHead(w, stream, uint32_t(payload.size()), false, true);
    if (err != AVIERR_OK) return err;
    Emit(w, payload.data(), payload.size());
    return w->failed ? AVIERR_FILEWRITE : AVIERR_OK;
}

int WriterChunkFromFiles(AviWriter* w, int32_t stream, const std::vector<FileSpan>& spans, uint32_t size, bool key) {
    int err = ChunkHead(w, stream, size, key);
    if (err != AVIERR_OK) return err;
    if (size >= kDirectBytes) Flush(w);
    for (size_t i = 0; i < spans.size() && err == AVIERR_OK; ++i)
        err = size >= kDirectBytes ? CopySpan(w, spans[i]) : EmitRead(w, spans[i]);
    int tail = ChunkTail(w, stream, size);
    return err != AVIERR_OK ? err : tail;
}

int WriterClose(AviWriter* w) {
    if (!w->started) Start(w);
    FinishRiff(w, true);
    WriteHeader(w);
    Flush(w);
    if (w->failed) {
        WriterAbandon(w);
        return AVIERR_FILEWRITE;
    }
    int err = OutFileCommit(w->out) ? AVIERR_OK : AVIERR_FILEWRITE;
    delete w;
    return err;
}

void WriterAbandon(AviWriter* w) {
    OutFileAbandon(w->out);
    delete w;
}

// Fits the super index to the chunks that will be written: the header
// grows with it, which can push chunks into a further RIFF, so repeat.
void WriterPlanRiffs(AviWriter* w, const std::vector<uint32_t>& chunkSizes) {
    uint32_t capacity = 1;
    for (;;) {
        uint32_t riffs = CountRiffs(chunkSizes, RegionFor(w, capacity));
        if (riffs <= capacity) break;
        capacity = riffs;
    }
    w->capacity = capacity;
}
