// AVI writer: the one place of the file layout for every AVI this program
// writes.  Chunks go out as they come; the header, 'idx1' and the OpenDML
// indexes are written when the file is closed.  The header sits in a fixed
// region in front of the movie list, filled up by a 'JUNK' chunk: made from
// the streams, where the 'movi' code of an ordinary one-stream file lands
// at offset 2044, or kept from another file (a template) with its counts set.
//
// Chunks gather in a buffer that stays in the processor's cache and goes
// out in big writes.  Bytes that lie in a file go out as runs: chunks that
// follow each other in their file as they follow each other here, headers
// and pad bytes included, are one run, and a long run is copied file to
// file by the kernel in one call.
#include <sys/mman.h>
#include <sys/stat.h>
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
constexpr uint64_t kKernelRunBytes = 256 << 10;   // a run this long is copied by the kernel
constexpr uint32_t kOdmlListBytes = 12 + 8 + 248;
// A RIFF's size and an 'ix##' entry's offset are 32-bit.
constexpr uint64_t kMaxRiffBytes = 0xF0000000u;
std::atomic<uint64_t> g_riffLimit{0x40000000};

uint64_t IndxBytes(uint64_t capacity) { return 8 + 24 + 16 * capacity; }
uint64_t RoundUp16(uint64_t n) { return (n + 15) / 16 * 16; }

struct SuperEntry {
    uint64_t offset = 0;
    uint32_t size = 0;
    uint32_t duration = 0;
};

struct WStream {
    AviStreamInfo info;
    std::vector<uint8_t> format;
    uint32_t ckid = 0;
    uint32_t keyCkid = 0; // a template copy marks its key chunks '##db'
    uint32_t unit = 0;
    uint32_t maxChunk = 0;
    int64_t samples = 0;
    std::vector<SuperEntry> super;
};

struct WEntry {
    uint64_t data;
    uint32_t size;
    uint32_t ckid;
    uint16_t stream;
    uint8_t key;
    uint8_t palette;  // a '##pc' chunk: no frame
};

struct PendingPalette {
    uint16_t stream;
    std::vector<uint8_t> payload;
};

// Where a RIFF ends: it takes chunks while it and its indexes ('idx1' in
// the first, an 'ix##' per stream in each) stay within its limit, and at
// least one.  A chunk goes with the palette changes written before it.
class RiffFill {
public:
    RiffFill(size_t streams, uint64_t headerBytes) : bytes_(headerBytes), ix_(streams) {}
    bool Takes(const WriterUnit& u, uint64_t limit) const {
        if (empty_) return true;
        uint64_t ix = ixBytes_ + 8 + (ix_[u.stream] ? 0 : 32);
        uint64_t idx1 = first_ ? 8 + 16 * (idx1_ + u.palettes + 1) : 0;
        return bytes_ + u.bytes + ix + idx1 <= limit;
    }
    void Add(const WriterUnit& u) {
        bytes_ += u.bytes;
        idx1_ += u.palettes + 1;
        ixBytes_ += 8 + (ix_[u.stream]++ ? 0 : 32);
        empty_ = false;
    }
    void Next() {
        bytes_ = 24; // 'RIFF' size 'AVIX' 'LIST' size 'movi'
        idx1_ = 0;
        ixBytes_ = 0;
        std::fill(ix_.begin(), ix_.end(), 0);
        first_ = false;
        empty_ = true;
    }
    bool First() const { return first_; }

private:
    uint64_t bytes_;
    uint64_t idx1_ = 0;
    uint64_t ixBytes_ = 0;
    std::vector<uint32_t> ix_;
    bool first_ = true;
    bool empty_ = true;
};

uint32_t CountRiffs(const std::vector<WriterUnit>& units, size_t streams, uint64_t headerBytes, uint64_t contLimit) {
    RiffFill fill(streams, headerBytes);
    uint32_t riffs = 1;
    for (const WriterUnit& u : units) {
        if (!fill.Takes(u, fill.First() ? g_riffLimit.load() : contLimit)) {
            fill.Next();
            ++riffs;
        }
        fill.Add(u);
    }
    return riffs;
}

uint32_t IndexCode(int32_t n) { return FourCC('i', 'x', char('0' + n / 10), char('0' + n % 10)); }

// Source bytes seen through windows of their files' mappings, one window
// a file: the headers and pad bytes around the chunks being copied tell
// whether a chunk lies in its file as it goes out.  Only what lies within
// the file's present size is looked at.
class Peek {
public:
    Peek() = default;
    Peek(const Peek&) = delete;
    Peek& operator=(const Peek&) = delete;
    ~Peek() {
        for (Window& w : windows_) Unmap(w);
    }
    bool Read(int fd, uint64_t at, void* dst, size_t n) {
        Window& w = WindowOf(fd);
        if ((at < w.offset || at + n > w.offset + w.bytes) && !Map(w, at, n)) return false;
        memcpy(dst, w.view + (at - w.offset), n);
        return true;
    }

private:
    struct Window {
        int fd = -1;
        uint64_t offset = 0;
        size_t bytes = 0;
        uint8_t* view = nullptr;
    };
    static constexpr size_t kFiles = 4;
    static constexpr uint64_t kWindowBytes = 4 << 20;

    static void Unmap(Window& w) {
        if (w.view) munmap(w.view, w.bytes);
        w.view = nullptr;
        w.bytes = 0;
    }
    static bool Map(Window& w, uint64_t at, size_t n) {
        Unmap(w);
        struct stat st;
        if (fstat(w.fd, &st) != 0 || at + n > uint64_t(st.st_size)) return false;
        const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
        w.offset = at / page * page;
        const size_t bytes = size_t(std::min<uint64_t>(kWindowBytes, uint64_t(st.st_size) - w.offset));
        void* view = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, w.fd, off_t(w.offset));
        if (view == MAP_FAILED) return false;
        w.view = static_cast<uint8_t*>(view);
        w.bytes = bytes;
        return at + n <= w.offset + w.bytes;
    }
    // The file's window, or the oldest one given to it.
    Window& WindowOf(int fd) {
        for (Window& w : windows_)
            if (w.fd == fd) return w;
        Window& w = windows_[next_++ % kFiles];
        Unmap(w);
        w.fd = fd;
        return w;
    }
    Window windows_[kFiles];
    size_t next_ = 0;
};

// Source bytes that go out next, as they lie in their file.
struct Run {
    int fd = -1;
    uint64_t offset = 0;
    uint64_t bytes = 0;
};

} // namespace

struct AviWriter {
    OutFile out;
    bool failed = false;
    bool unreadable = false;   // a source could not be read
    bool kernelCopy = true;    // the kernel copies between these files
    bool started = false;
    std::vector<WStream> streams;
    std::unique_ptr<uint8_t[]> buf{new uint8_t[kBufferBytes]}; // not zeroed: only `used` bytes count
    size_t used = 0;
    Run run;
    Peek peek;
    uint64_t pos = 0;          // end of what has been emitted, the run included
    uint64_t region = kHeaderRegion;
    std::vector<uint8_t> templ; // the kept header, up to its 'movi' code; empty: made from the streams
    uint32_t capacity = kDefaultRiffs;
    uint64_t contLimit = 0;    // the limit of RIFFs after the first; 0: the first's
    uint32_t riffs = 0;
    uint64_t riffStart = 0;
    uint64_t moviList = 0;     // 'LIST' of the current movie list
    size_t riffFirst = 0;      // first entry of the current RIFF
    size_t firstRiffEntries = 0;
    uint64_t firstRiffEnd = 0;
    uint64_t firstMoviSize = 0;
    int64_t firstRiffFrames = 0;
    std::vector<WEntry> entries;
    std::vector<PendingPalette> palettes;
    std::unique_ptr<RiffFill> fill;
};

namespace {

// The first failed write fails the file; it is told where it happened.
void WriteFailed(AviWriter* w) {
    if (!w->failed) LogSystemFailure("write", w->out.path);
    w->failed = true;
}

int Status(const AviWriter* w) {
    if (w->unreadable) return AVIERR_FILEREAD;
    return w->failed ? AVIERR_FILEWRITE : AVIERR_OK;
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

// Through the buffer, for files the kernel cannot copy between.  The budget is taken.
void CopyThrough(AviWriter* w, const Run& r) {
    for (uint64_t done = 0; done < r.bytes && !w->unreadable && !w->failed;) {
        size_t n = size_t(std::min<uint64_t>(r.bytes - done, kBufferBytes));
        iovec v{w->buf.get(), n};
        if (!ReadExact(r.fd, r.offset + done, w->buf.get(), n)) w->unreadable = true;
        else if (!WriteVec(w->out.fd, &v, 1)) WriteFailed(w);
        done += n;
    }
}

bool DiskFull(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }
bool NoKernelCopy(int err) { return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// A run copied file to file in as few calls as the kernel takes; the buffer
// is empty.  A source that ends early is a read failure.
void CopyRun(AviWriter* w, const Run& r) {
    if (!WriteBudgetTake(r.bytes)) {
        WriteFailed(w);
        return;
    }
    loff_t in = loff_t(r.offset);
    uint64_t left = r.bytes;
    while (left > 0 && w->kernelCopy) {
        ssize_t got = copy_file_range(r.fd, &in, w->out.fd, nullptr, size_t(left), 0);
        if (got > 0) {
            left -= uint64_t(got);
            continue;
        }
        if (got == 0) {
            w->unreadable = true;
            return;
        }
        if (errno == EINTR) continue;
        if (DiskFull(errno)) {
            WriteFailed(w);
            return;
        }
        // Another file system, or one without the call: through memory,
        // where a real read or write error shows itself.
        if (!NoKernelCopy(errno)) break;
        w->kernelCopy = false;
    }
    if (left) CopyThrough(w, {r.fd, uint64_t(in), left});
}

// A short run is read into the buffer, a long one copied by the kernel.
void FlushRun(AviWriter* w) {
    const Run r = w->run;
    w->run = {};
    if (r.bytes == 0 || w->failed || w->unreadable) return;
    if (r.bytes >= kKernelRunBytes) {
        Flush(w);
        CopyRun(w, r);
        return;
    }
    if (w->used + r.bytes > kBufferBytes) Flush(w);
    if (!ReadExact(r.fd, r.offset, w->buf.get() + w->used, size_t(r.bytes))) w->unreadable = true;
    w->used += size_t(r.bytes);
}

void JoinRun(AviWriter* w, int fd, uint64_t offset, uint64_t bytes) {
    Run& r = w->run;
    if (r.bytes && (r.fd != fd || r.offset + r.bytes != offset)) FlushRun(w);
    if (r.bytes == 0) r = {fd, offset, 0};
    r.bytes += bytes;
    w->pos += bytes;
}

// What is buffered, then `data`, in one call.
void EmitDirect(AviWriter* w, const void* data, size_t n) {
    iovec v[2] = {{w->buf.get(), w->used}, {const_cast<void*>(data), n}};
    if (!w->failed && !(WriteBudgetTake(w->used + n) && WriteVec(w->out.fd, v, 2))) WriteFailed(w);
    w->used = 0;
    w->pos += n;
}

void Emit(AviWriter* w, const void* data, size_t n) {
    if (n == 0) return;
    FlushRun(w);
    if (n >= kDirectBytes) {
        EmitDirect(w, data, n);
        return;
    }
    if (w->used + n > kBufferBytes) Flush(w);
    memcpy(w->buf.get() + w->used, data, n);
    w->used += n;
    w->pos += n;
}

void Emit32(AviWriter* w, uint32_t v) {
    uint8_t b[4];
    Put32(b, v);
    Emit(w, b, 4);
}

void EmitZeros(AviWriter* w, size_t n) {
    std::vector<uint8_t> zeros(n);
    Emit(w, zeros.data(), n);
}

void PatchAt(AviWriter* w, uint64_t offset, const void* data, size_t n) {
    FlushRun(w);
    Flush(w);
    if (!w->failed && !FdWriteAllAt(w->out.fd, offset, data, n)) WriteFailed(w);
}

void Patch32(AviWriter* w, uint64_t offset, uint32_t v) {
    uint8_t b[4];
    Put32(b, v);
    PatchAt(w, offset, b, 4);
}

bool IsVideoStream(const WStream& s) { return s.info.fccType == streamtypeVIDEO; }

size_t Even(size_t n) { return n + (n & 1); }

// Bytes of the 'hdrl' list made from the streams, its 12-byte head included.
uint64_t HdrlBytes(const AviWriter* w, bool odml, uint32_t capacity) {
    uint64_t n = 12 + 64;
    for (const WStream& s : w->streams) {
        n += 12 + 64 + 8 + Even(s.format.size());
        if (odml) n += IndxBytes(capacity);
        if (!s.info.name.empty()) n += 8 + Even(s.info.name.size() + 1);
    }
    if (odml) n += kOdmlListBytes;
    return n;
}

uint64_t RegionFor(const AviWriter* w, uint32_t capacity) {
    uint64_t needed = 12 + HdrlBytes(w, capacity > 1, capacity) + 8;
    if (needed <= kHeaderRegion) return kHeaderRegion;
    return kHeaderRegion + (needed - kHeaderRegion + 2047) / 2048 * 2048;
}

// The template's fields the copy sets: RIFF size, 'hdrl' size, 'avih'
// frames and buffer size, 'strh' buffer size and length.
constexpr uint64_t kAvihFrames = 48, kAvihBuffer = 60, kStrlSize = 92, kStrhLength = 140, kStrhBuffer = 144;

uint32_t T32(const std::vector<uint8_t>& b, uint64_t at) { return at + 4 > b.size() ? 0 : Le32(b.data() + at); }

void Add32(std::vector<uint8_t>& b, uint32_t v) {
    b.resize(b.size() + 4);
    Put32(b.data() + b.size() - 4, v);
}

void AddBytes(std::vector<uint8_t>& b, const void* p, size_t n) {
    const auto* q = static_cast<const uint8_t*>(p);
    b.insert(b.end(), q, q + n);
}

// The OpenDML super index of a stream, room for `capacity` RIFFs.
void AddIndx(std::vector<uint8_t>& b, const WStream& s, uint32_t capacity) {
    size_t at = b.size();
    b.resize(at + IndxBytes(capacity), 0);
    uint8_t* indx = b.data() + at;
    Put32(indx, ckidINDX);
    Put32(indx + 4, uint32_t(IndxBytes(capacity) - 8));
    Put16(indx + 8, 4); // index of indexes
    Put32(indx + 12, uint32_t(s.super.size()));
    Put32(indx + 16, s.ckid);
    for (size_t i = 0; i < s.super.size(); ++i) {
        uint8_t* e = indx + 32 + 16 * i;
        Put64(e, s.super[i].offset);
        Put32(e + 8, s.super[i].size);
        Put32(e + 12, s.super[i].duration);
    }
}

void AddOdml(std::vector<uint8_t>& b, int64_t frames) {
    uint8_t dmlh[248] = {};
    Put32(dmlh, uint32_t(frames));
    Add32(b, ckidLIST);
    Add32(b, kOdmlListBytes - 8);
    Add32(b, ckidODML);
    Add32(b, ckidDMLH);
    Add32(b, 248);
    AddBytes(b, dmlh, 248);
}

int64_t VideoFrames(const AviWriter* w) {
    int64_t frames = 0;
    for (const WStream& s : w->streams)
        if (IsVideoStream(s)) frames = std::max(frames, s.samples);
    return frames;
}

// The chunks of [from, end) of the template, without an old 'indx' or 'odml' list.
void KeepChunks(std::vector<uint8_t>& b, const std::vector<uint8_t>& t, uint64_t from, uint64_t end) {
    while (from + 8 <= end) {
        uint32_t id = T32(t, from);
        uint64_t next = std::min<uint64_t>(from + RiffChunkBytes(T32(t, from + 4)), end);
        bool old = id == ckidINDX || (id == ckidLIST && T32(t, from + 8) == ckidODML);
        if (!old) b.insert(b.end(), t.begin() + int64_t(from), t.begin() + int64_t(next));
        from = next;
    }
}

// The template's header as the copy needs it: the first stream list's
// chunks kept, a super index and 'odml' put in when there are several
// RIFFs, the 'JUNK' filler shrunk so that 'movi' stays where it was.
// Empty when that does not fit in front of 'movi'.
std::vector<uint8_t> TemplateHeader(const AviWriter* w, uint32_t capacity) {
    const std::vector<uint8_t>& t = w->templ;
    const uint64_t moviList = w->region;
    const uint64_t hdrlEnd = std::min<uint64_t>(20 + uint64_t(T32(t, 16)), moviList);
    const uint64_t strlEnd = std::min<uint64_t>(88 + RiffChunkBytes(T32(t, kStrlSize)), hdrlEnd);
    const bool odml = capacity > 1;
    std::vector<uint8_t> b(t.begin(), t.begin() + 100); // RIFF, hdrl and strl heads, avih
    KeepChunks(b, t, 100, strlEnd);
    if (odml) AddIndx(b, w->streams[0], capacity);
    Put32(b.data() + kStrlSize, uint32_t(b.size() - 96));
    if (odml) AddOdml(b, VideoFrames(w));
    KeepChunks(b, t, strlEnd, hdrlEnd);
    if (b.size() + 8 > moviList) return {};
    Put32(b.data() + 16, uint32_t(b.size() - 20));
    Add32(b, ckidJUNK);
    Add32(b, uint32_t(moviList - b.size() - 4));
    b.resize(moviList, 0);
    return b;
}

void SetTemplateCounts(const AviWriter* w, std::vector<uint8_t>& b) {
    const WStream& s = w->streams[0];
    Put32(b.data() + kAvihFrames, uint32_t(w->riffs > 1 ? w->firstRiffFrames : s.samples));
    Put32(b.data() + kStrhLength, uint32_t(s.samples));
    // The template knows only its own frames: readers size their buffer from these.
    Put32(b.data() + kAvihBuffer, s.maxChunk);
    Put32(b.data() + kStrhBuffer, s.maxChunk);
}

// Header room for `capacity` RIFFs: a template's region is fixed, the
// streams' grows.
bool RoomFor(AviWriter* w, uint32_t capacity) {
    if (w->templ.empty()) {
        w->region = RegionFor(w, capacity);
        return true;
    }
    return !TemplateHeader(w, capacity).empty();
}

void StartMovi(AviWriter* w) {
    w->moviList = w->pos;
    Emit32(w, ckidLIST);
    Emit32(w, 0);
    Emit32(w, ckidMOVI);
}

void Start(AviWriter* w) {
    w->started = true;
    for (size_t i = 0; i < w->streams.size() && w->templ.empty(); ++i) {
        WStream& s = w->streams[i];
        bool compressed = s.format.size() < 20 || Le32(s.format.data() + 16) != 0;
        s.ckid = s.keyCkid = StreamChunkId(int32_t(i), s.info.fccType, compressed);
        s.unit = SampleUnit(s.info, s.format);
    }
    if (w->templ.empty()) w->region = RegionFor(w, w->capacity);
    EmitZeros(w, w->region);
    StartMovi(w);
    w->riffs = 1;
    w->fill = std::make_unique<RiffFill>(w->streams.size(), w->region + 12);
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

void FirstIndexEntry(const AviWriter* w, const WEntry& e, AviIndexEntry& out) {
    out.ckid = e.ckid;
    out.flags = e.palette ? AVIIF_NOTIME : e.key ? AVIIF_KEYFRAME : 0;
    out.offset = uint32_t(e.data - 8 - (w->moviList + 8));
    out.length = e.size;
}

void WriteIdx1(AviWriter* w) {
    Emit32(w, ckidIDX1);
    Emit32(w, uint32_t(16 * (w->entries.size() - w->riffFirst)));
    for (size_t i = w->riffFirst; i < w->entries.size(); ++i) {
        AviIndexEntry e;
        FirstIndexEntry(w, w->entries[i], e);
        uint8_t rec[16];
        Put32(rec, e.ckid);
        Put32(rec + 4, e.flags);
        Put32(rec + 8, e.offset);
        Put32(rec + 12, e.length);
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
        w->firstRiffEntries = w->entries.size();
        WriteIdx1(w);
    }
    // A template copy ends on 16 bytes, as the files of the template's program do.
    if (last && !w->templ.empty()) EmitZeros(w, RoundUp16(w->pos) - w->pos);
    if (w->riffs == 1) {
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
    StartMovi(w);
    w->riffFirst = w->entries.size();
    ++w->riffs;
    w->fill->Next();
}

struct Out {
    std::vector<uint8_t> b;
    void U32(uint32_t v) { Add32(b, v); }
    void Bytes(const void* p, size_t n) { AddBytes(b, p, n); }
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
    if (odml) AddIndx(o.b, s, w->capacity);
    if (!info.name.empty()) {
        o.U32(ckidSTRN);
        o.U32(uint32_t(info.name.size() + 1));
        o.Bytes(info.name.c_str(), info.name.size() + 1);
        o.Pad();
    }
    Put32(o.b.data() + at + 4, uint32_t(o.b.size() - at - 8));
}

std::vector<uint8_t> StreamsHeader(const AviWriter* w) {
    bool odml = w->riffs > 1;
    Out o;
    o.U32(ckidRIFF);
    o.U32(0);
    o.U32(ckidAVI);
    o.U32(ckidLIST);
    o.U32(0);
    o.U32(ckidHDRL);
    PutAvih(w, o, odml);
    for (const WStream& s : w->streams) PutStrl(w, s, o, odml);
    if (odml) AddOdml(o.b, VideoFrames(w));
    Put32(o.b.data() + 16, uint32_t(o.b.size() - 20));
    // The region was sized for the largest header; the rest is filler.
    o.U32(ckidJUNK);
    o.U32(uint32_t(w->region - o.b.size() - 4));
    o.b.resize(w->region, 0);
    return o.b;
}

void WriteHeader(AviWriter* w) {
    std::vector<uint8_t> b;
    if (w->templ.empty()) {
        b = StreamsHeader(w);
    } else {
        b = TemplateHeader(w, w->riffs);
        // Planned to fit: only a writer without a plan can get here.
        if (b.empty()) {
            w->failed = true;
            return;
        }
        SetTemplateCounts(w, b);
    }
    Put32(b.data() + 4, uint32_t(w->firstRiffEnd - 8));
    Add32(b, ckidLIST);
    Add32(b, uint32_t(w->firstMoviSize));
    PatchAt(w, 0, b.data(), b.size());
}

} // namespace

void AviSetRiffLimit(uint64_t bytes) { g_riffLimit = std::clamp<uint64_t>(bytes, 64, kMaxRiffBytes); }

AviWriter* WriterOpen(const std::string& path) {
    OutFile out;
    if (!OutFileCreate(out, path)) return nullptr;
    AviWriter* w = new AviWriter;
    w->out = out;
    return w;
}

int32_t WriterAddStream(AviWriter* w, const AviStreamInfo& info) {
    if (w->started || w->streams.size() >= 100 || !w->templ.empty()) return -1;
    w->streams.emplace_back();
    w->streams.back().info = info;
    return int32_t(w->streams.size() - 1);
}

void WriterSetFormat(AviWriter* w, int32_t stream, const std::vector<uint8_t>& format) {
    w->streams[size_t(stream)].format = format;
}

bool WriterKeepHeader(AviWriter* w, const std::vector<uint8_t>& header, uint32_t moviPos) {
    const std::vector<uint8_t>& t = header;
    if (w->started || !w->streams.empty() || moviPos < 108 || uint64_t(moviPos) + 4 > t.size()) return false;
    if (T32(t, 0) != ckidRIFF || T32(t, 12) != ckidLIST || T32(t, 20) != ckidHDRL || T32(t, 24) != ckidAVIH ||
        T32(t, 88) != ckidLIST || T32(t, 96) != ckidSTRL || T32(t, 100) != ckidSTRH ||
        T32(t, uint64_t(moviPos) - 8) != ckidLIST || T32(t, moviPos) != ckidMOVI)
        return false;
    w->templ.assign(t.begin(), t.begin() + moviPos + 4);
    w->region = moviPos - 8;
    w->streams.emplace_back();
    WStream& s = w->streams.back();
    s.info.fccType = streamtypeVIDEO;
    s.ckid = StreamChunkId(0, streamtypeVIDEO, true);
    s.keyCkid = StreamChunkId(0, streamtypeVIDEO, false);
    return true;
}

namespace {

void EmitPalettes(AviWriter* w) {
    for (const PendingPalette& p : w->palettes) {
        const uint32_t ckid = PaletteChunkId(w->streams[p.stream].ckid);
        const uint32_t size = uint32_t(p.payload.size()); // 4 + 4n bytes: never padded
        Emit32(w, ckid);
        Emit32(w, size);
        w->entries.push_back({w->pos, size, ckid, p.stream, 0, 1});
        Emit(w, p.payload.data(), size);
    }
    w->palettes.clear();
}

// Where the chunk goes: in a new RIFF when this one would pass its limit,
// after the palette changes written before it.  Returns its code.
int PlaceChunk(AviWriter* w, int32_t stream, uint32_t size, uint32_t& ckid, bool key) {
    if (size > kChunkSizeMask) return AVIERR_BADPARAM;
    if (!w->started) Start(w);
    WriterUnit u{uint16_t(stream), RiffChunkBytes(size), uint32_t(w->palettes.size())};
    for (const PendingPalette& p : w->palettes) u.bytes += RiffChunkBytes(p.payload.size());
    const uint64_t limit = w->riffs == 1 ? g_riffLimit.load() : (w->contLimit ? w->contLimit : g_riffLimit.load());
    if (!w->fill->Takes(u, limit)) {
        if (w->riffs >= w->capacity) return AVIERR_FILEWRITE;
        NewRiff(w);
    }
    w->fill->Add(u);
    EmitPalettes(w);
    const WStream& s = w->streams[size_t(stream)];
    ckid = key ? s.keyCkid : s.ckid;
    w->entries.push_back({w->pos + 8, size, ckid, uint16_t(stream), uint8_t(key), 0});
    return AVIERR_OK;
}

int ChunkTail(AviWriter* w, int32_t stream, uint32_t size) {
    WStream& s = w->streams[size_t(stream)];
    s.maxChunk = std::max(s.maxChunk, size);
    s.samples += s.unit ? size / s.unit : 1;
    return Status(w);
}

void EmitHead(AviWriter* w, uint32_t ckid, uint32_t size) {
    Emit32(w, ckid);
    Emit32(w, size);
}

// Whether the chunk's header and pad byte lie in its file in front of and
// after its data as they go out.
bool LiesAsItGoes(AviWriter* w, const FileSpan& span, uint32_t ckid, uint32_t size) {
    uint8_t head[8];
    if (span.offset < 8 || !w->peek.Read(span.fd, span.offset - 8, head, 8)) return false;
    if (Le32(head) != ckid || Le32(head + 4) != size) return false;
    uint8_t pad = 0;
    return !(size & 1) || (w->peek.Read(span.fd, span.offset + size, &pad, 1) && pad == 0);
}

} // namespace

int WriterChunk(AviWriter* w, int32_t stream, const uint8_t* data, uint32_t size, bool key) {
    uint32_t ckid = 0;
    int err = PlaceChunk(w, stream, size, ckid, key);
    if (err != AVIERR_OK) return err;
    EmitHead(w, ckid, size);
    if (size) Emit(w, data, size);
    if (size & 1) Emit(w, "", 1);
    return ChunkTail(w, stream, size);
}

int WriterPaletteChange(AviWriter* w, int32_t stream, const std::vector<uint8_t>& payload) {
    if (payload.size() > kChunkSizeMask) return AVIERR_BADPARAM;
    w->palettes.push_back({uint16_t(stream), payload});
    return Status(w);
}

int WriterChunkFromFiles(AviWriter* w, int32_t stream, const std::vector<FileSpan>& spans, uint32_t size, bool key) {
    uint32_t ckid = 0;
    int err = PlaceChunk(w, stream, size, ckid, key);
    if (err != AVIERR_OK) return err;
    if (spans.size() == 1 && LiesAsItGoes(w, spans[0], ckid, size)) {
        JoinRun(w, spans[0].fd, spans[0].offset - 8, RiffChunkBytes(size));
        return ChunkTail(w, stream, size);
    }
    EmitHead(w, ckid, size);
    for (const FileSpan& s : spans) JoinRun(w, s.fd, s.offset, s.bytes);
    if (size & 1) Emit(w, "", 1);
    return ChunkTail(w, stream, size);
}

int WriterClose(AviWriter* w, std::vector<AviIndexEntry>* firstIndex, uint64_t* fileBytes) {
    if (!w->started) Start(w);
    EmitPalettes(w);
    FinishRiff(w, true);
    WriteHeader(w);
    FlushRun(w);
    Flush(w);
    const int err = Status(w);
    if (err != AVIERR_OK) {
        WriterAbandon(w);
        return err;
    }
    if (firstIndex) {
        firstIndex->resize(w->firstRiffEntries);
        for (size_t i = 0; i < firstIndex->size(); ++i) FirstIndexEntry(w, w->entries[i], (*firstIndex)[i]);
    }
    if (fileBytes) *fileBytes = w->pos;
    const bool committed = OutFileCommit(w->out);
    delete w;
    return committed ? AVIERR_OK : AVIERR_FILEWRITE;
}

void WriterAbandon(AviWriter* w) {
    OutFileAbandon(w->out);
    delete w;
}

// Fits the super index to the chunks that will be written.  The streams'
// header grows with it, which can push chunks into a further RIFF, so
// repeat; a template's header has fixed room, so RIFFs after the first
// grow instead until their index fits.
bool WriterPlanRiffs(AviWriter* w, const std::vector<WriterUnit>& units) {
    const size_t streams = w->streams.size();
    for (uint64_t cont = g_riffLimit.load();; cont = std::min(cont * 2, kMaxRiffBytes)) {
        uint32_t capacity = 1;
        for (;;) {
            if (!RoomFor(w, capacity)) break;
            uint32_t riffs = CountRiffs(units, streams, w->region + 12, cont);
            if (riffs <= capacity) {
                w->capacity = capacity;
                w->contLimit = cont;
                return true;
            }
            capacity = riffs;
        }
        if (cont == kMaxRiffBytes) return false;
    }
}
