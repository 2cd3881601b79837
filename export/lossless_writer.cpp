// The lossless writer: every play-list frame's compressed bytes copied into
// "new.avi" under the template header, with an 'idx1' index; past the first
// RIFF's limit the file goes on as OpenDML ('AVIX' RIFFs, 'ix00' standard
// indexes, an 'indx' super index and 'dmlh' in the header).
//
// The chunk sizes of the whole play list are read first: they tell the exact
// layout, so the header is built once, the disk blocks are reserved before
// anything is mapped, and a frame that cannot be read is known early.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "export/export.h"
#include "export/map_buffer.h"
#include "media/filemap.h"
#include "media/media.h"
#include "project/project.h"

int64_t FileSize;
uint64_t glNewAviSize;
int32_t glGamenWidth;
int32_t glGamenHeight;
std::vector<AviIndexEntry> glNewIdx1;
uint64_t TrueVideoSize;

namespace {

constexpr uint32_t kRIFF = FourCC('R', 'I', 'F', 'F');
constexpr uint32_t kLIST = FourCC('L', 'I', 'S', 'T');
constexpr uint32_t kAVIX = FourCC('A', 'V', 'I', 'X');
constexpr uint32_t kMovi = FourCC('m', 'o', 'v', 'i');
constexpr uint32_t kHdrl = FourCC('h', 'd', 'r', 'l');
constexpr uint32_t kStrl = FourCC('s', 't', 'r', 'l');
constexpr uint32_t kOdml = FourCC('o', 'd', 'm', 'l');
constexpr uint32_t kAvih = FourCC('a', 'v', 'i', 'h');
constexpr uint32_t kStrh = FourCC('s', 't', 'r', 'h');
constexpr uint32_t kIndx = FourCC('i', 'n', 'd', 'x');
constexpr uint32_t kDmlh = FourCC('d', 'm', 'l', 'h');
constexpr uint32_t kJUNK = FourCC('J', 'U', 'N', 'K');
constexpr uint32_t kIdx1 = FourCC('i', 'd', 'x', '1');
constexpr uint32_t kIx00 = FourCC('i', 'x', '0', '0');
constexpr uint32_t kKeyChunk = FourCC('0', '0', 'd', 'b');
constexpr uint32_t kDeltaChunk = FourCC('0', '0', 'd', 'c');
constexpr uint32_t kPaletteChunk = FourCC('0', '0', 'p', 'c');
constexpr uint32_t kStrf = FourCC('s', 't', 'r', 'f');
constexpr uint32_t kNoTime = 0x100; // idx1: a palette change, no frame
constexpr uint32_t kNotKeyBit = 0x80000000u;
constexpr uint32_t kOdmlListBytes = 12 + 8 + 248;
// A RIFF's size field and an 'ix00' entry's offset are 32-bit.
constexpr uint64_t kMaxRiffBytes = 0xF0000000u;
constexpr uint64_t kDefaultRiffLimit = 0x40000000u;

constexpr const char* kCaption = "AviHozon";
constexpr const char* kDiskText = "new.avi を書き込めませんでした。ディスクの空きを確かめてください。";
constexpr const char* kTemplateText = "AviHeaderRead 失敗";
constexpr const char* kTooLargeText = "new.avi が大きすぎて書けません。";

uint64_t gRiffLimit = kDefaultRiffLimit;
// Element whose frames after the current one hold no key frame (-1: none);
// forgotten at the start of every segment.
int32_t gKeyLessEl = -1;

uint32_t Rd32(const std::vector<uint8_t>& b, uint64_t at) { return at + 4 > b.size() ? 0 : Le32(b.data() + at); }

void Add32(std::vector<uint8_t>& b, uint32_t v) {
    b.resize(b.size() + 4);
    Put32(b.data() + b.size() - 4, v);
}

void Add64(std::vector<uint8_t>& b, uint64_t v) {
    Add32(b, uint32_t(v));
    Add32(b, uint32_t(v >> 32));
}

uint64_t ChunkBytes(uint32_t n) { return 8 + uint64_t(n) + (n & 1); }
uint64_t IxBytes(uint64_t frames) { return 32 + 8 * frames; }
uint64_t Idx1Bytes(uint64_t frames) { return 8 + 16 * frames; }
uint64_t IndxBytes(uint64_t riffs) { return 8 + 24 + 16 * riffs; }
uint64_t RoundUp16(uint64_t n) { return (n + 15) / 16 * 16; }

// One play-list frame: its element, the frame in the element, and whether a
// segment starts with it.
struct PlayFrame {
    uint32_t el;
    uint32_t idx;
    bool segmentStart;
};

std::vector<PlayFrame> PlayListFrames() {
    std::vector<PlayFrame> frames;
    frames.reserve(glPlayListFrSuu);
    for (uint32_t k = 0; k < glKukanSuu; ++k) {
        const uint32_t count = KukanLength(k);
        for (uint32_t j = 0; j < count; ++j) frames.push_back({glKukanElNum[k], glKukanStartInEl[k] + j, j == 0});
    }
    return frames;
}

// "new.avi" is this writer's own: it goes with the failure.
void ReadFailed(const PlayFrame& f) {
    DeleteFilePath(kNewAviFile);
    SaveFrameUnreadable(f.el, f.idx);
}

bool FrameSize(const PlayFrame& f, uint32_t& size) {
    int32_t bytes = 0;
    AviStream* stream = LoadpAviVideo[f.el];
    if (!stream || AVIStreamRead(stream, int32_t(f.idx), 1, nullptr, 0, &bytes, nullptr) != AVIERR_OK || bytes < 0)
        return false;
    size = uint32_t(bytes);
    return true;
}

// Where the RIFFs begin: the play-list index of each one's first frame.  A
// RIFF takes frames while it and its indexes stay within its limit.
std::vector<uint32_t> PlanRiffs(const std::vector<uint32_t>& sizes, uint64_t headerBytes, uint64_t contLimit) {
    std::vector<uint32_t> firsts{0};
    uint64_t used = headerBytes;
    uint64_t frames = 0;
    for (uint32_t i = 0; i < sizes.size(); ++i) {
        bool first = firsts.size() == 1;
        uint64_t index = IxBytes(frames + 1) + (first ? Idx1Bytes(frames + 1) : 0);
        if (frames > 0 && used + ChunkBytes(sizes[i]) + index > (first ? gRiffLimit : contLimit)) {
            firsts.push_back(i);
            used = 24;
            frames = 0;
        }
        used += ChunkBytes(sizes[i]);
        ++frames;
    }
    return firsts;
}

// Bytes of the whole output under that plan.
uint64_t PlannedBytes(const std::vector<uint32_t>& sizes, const std::vector<uint32_t>& firsts, uint64_t headerBytes) {
    bool odml = firsts.size() > 1;
    uint64_t total = headerBytes;
    for (size_t r = 0; r < firsts.size(); ++r) {
        uint64_t end = r + 1 < firsts.size() ? firsts[r + 1] : sizes.size();
        uint64_t frames = end - firsts[r];
        for (uint64_t i = firsts[r]; i < end; ++i) total += ChunkBytes(sizes[i]);
        total += (r > 0 ? 24 : Idx1Bytes(frames)) + (odml ? IxBytes(frames) : 0);
    }
    return RoundUp16(total);
}

// The template's header as the output needs it: any old 'indx' and 'odml'
// dropped, new ones put in when the output has several RIFFs, and the
// 'JUNK' filler shrunk so that 'movi' stays where the template has it.
struct Header {
    std::vector<uint8_t> bytes;
    uint64_t indxEntries = 0; // position of the super index's entries
    uint32_t largest = 0;     // the largest chunk, for the suggested buffer sizes
};

bool TemplateUsable() {
    const std::vector<uint8_t>& t = glAviHeaderBuf;
    if (glMoviPos < 108 || uint64_t(glMoviPos) + 4 > t.size()) return false;
    return Rd32(t, 0) == kRIFF && Rd32(t, 12) == kLIST && Rd32(t, 20) == kHdrl && Rd32(t, 24) == kAvih &&
           Rd32(t, 88) == kLIST && Rd32(t, 96) == kStrl && Rd32(t, 100) == kStrh &&
           Rd32(t, uint64_t(glMoviPos) - 8) == kLIST && Rd32(t, uint64_t(glMoviPos)) == kMovi;
}

void AddIndx(Header& h, uint64_t riffs) {
    std::vector<uint8_t>& b = h.bytes;
    Add32(b, kIndx);
    Add32(b, uint32_t(IndxBytes(riffs) - 8));
    Add32(b, 4);              // wLongsPerEntry, index of indexes
    Add32(b, uint32_t(riffs)); // nEntriesInUse
    Add32(b, kDeltaChunk);
    Add32(b, 0);
    Add32(b, 0);
    Add32(b, 0);
    h.indxEntries = b.size();
    b.resize(b.size() + 16 * riffs, 0);
}

void AddOdml(std::vector<uint8_t>& b, uint32_t frames) {
    Add32(b, kLIST);
    Add32(b, kOdmlListBytes - 8);
    Add32(b, kOdml);
    Add32(b, kDmlh);
    Add32(b, 248);
    Add32(b, frames);
    b.resize(b.size() + 244, 0);
}

// Copies the chunks of [from, end) of the template, without the ones `drop` names.
void CopyChunks(std::vector<uint8_t>& out, uint64_t from, uint64_t end, bool (*drop)(uint32_t id, uint32_t type)) {
    const std::vector<uint8_t>& t = glAviHeaderBuf;
    while (from + 8 <= end) {
        uint32_t id = Rd32(t, from), size = Rd32(t, from + 4);
        uint64_t next = std::min<uint64_t>(from + ChunkBytes(size), end);
        if (!drop(id, Rd32(t, from + 8))) out.insert(out.end(), t.begin() + int64_t(from), t.begin() + int64_t(next));
        from = next;
    }
}

bool OldIndx(uint32_t id, uint32_t) { return id == kIndx; }
bool OldOdml(uint32_t id, uint32_t type) { return id == kLIST && type == kOdml; }

// The 'hdrl' size at 16 is left to the patch that finds the 'JUNK'.
bool BuildHeader(Header& h, uint64_t riffs, uint32_t frames) {
    const std::vector<uint8_t>& t = glAviHeaderBuf;
    uint64_t moviList = uint64_t(glMoviPos) - 8;
    uint64_t hdrlEnd = std::min<uint64_t>(20 + uint64_t(Rd32(t, 16)), moviList);
    uint64_t strlEnd = std::min<uint64_t>(88 + ChunkBytes(Rd32(t, 92)), hdrlEnd);
    bool odml = riffs > 1;
    std::vector<uint8_t>& b = h.bytes;
    b.assign(t.begin(), t.begin() + 100); // RIFF, hdrl and strl heads, avih
    CopyChunks(b, 100, strlEnd, OldIndx);
    if (odml) AddIndx(h, riffs);
    Put32(b.data() + 92, uint32_t(b.size() - 96));
    if (odml) AddOdml(b, frames);
    CopyChunks(b, strlEnd, hdrlEnd, OldOdml);
    if (b.size() + 8 > moviList) return false;
    Add32(b, kJUNK);
    Add32(b, uint32_t(moviList - b.size() - 4));
    b.resize(moviList, 0);
    b.insert(b.end(), t.begin() + int64_t(moviList), t.begin() + int64_t(moviList) + 12);
    return true;
}

// The plan and its header: continuation RIFFs grow until the super index fits.
bool PlanOutput(const std::vector<uint32_t>& sizes, std::vector<uint32_t>& firsts, Header& h) {
    uint64_t headerBytes = uint64_t(glMoviPos) + 4;
    for (uint64_t contLimit = gRiffLimit;; contLimit = std::min(contLimit * 2, kMaxRiffBytes)) {
        firsts = PlanRiffs(sizes, headerBytes, contLimit);
        if (BuildHeader(h, firsts.size(), uint32_t(sizes.size()))) return true;
        if (contLimit == kMaxRiffBytes) return false;
    }
}

// The template's video format block, the output's own.
std::vector<uint8_t> TemplateFormat() {
    const std::vector<uint8_t>& t = glAviHeaderBuf;
    uint64_t strlEnd = std::min<uint64_t>(88 + ChunkBytes(Rd32(t, 92)), t.size());
    for (uint64_t p = 100; p + 8 <= strlEnd; p += ChunkBytes(Rd32(t, p + 4))) {
        if (Rd32(t, p) != kStrf) continue;
        uint64_t end = std::min<uint64_t>(p + 8 + Rd32(t, p + 4), strlEnd);
        return std::vector<uint8_t>(t.begin() + int64_t(p + 8), t.begin() + int64_t(end));
    }
    return {};
}

// 8-bit video: the palette changes to write before the frames, so that each
// frame shows with the palette it has in its own file.
struct PaletteChanges {
    std::vector<uint32_t> before; // play-list index of the frame each precedes, rising
    std::vector<std::vector<uint8_t>> payloads;
};

PaletteChanges PlanPalettes(const std::vector<PlayFrame>& frames) {
    PaletteChanges plan;
    std::vector<uint8_t> palette = TemplateFormat();
    std::vector<std::vector<uint8_t>> changes;
    for (uint32_t i = 0; i < frames.size(); ++i) {
        const PlayFrame& f = frames[i];
        bool follows = i > 0 && frames[i - 1].el == f.el && frames[i - 1].idx + 1 == f.idx;
        AviStreamPaletteChangesBefore(LoadpAviVideo[f.el], int32_t(f.idx), follows, palette, changes);
        for (std::vector<uint8_t>& c : changes) {
            plan.before.push_back(i);
            plan.payloads.push_back(std::move(c));
        }
    }
    return plan;
}

// The sizes the plan reckons with: a frame's palette changes (and their
// 'idx1' entries) count with it.
std::vector<uint32_t> PlannedSizes(std::vector<uint32_t> sizes, const PaletteChanges& palettes) {
    for (size_t k = 0; k < palettes.before.size(); ++k) {
        uint32_t& n = sizes[palettes.before[k]];
        n = uint32_t(std::min<uint64_t>(n + ChunkBytes(uint32_t(palettes.payloads[k].size())) + 16, kMaxRiffBytes));
    }
    return sizes;
}

// The output being written.
struct NewAvi {
    FileMapBuf buf;
    uint64_t pos = 0;
    uint64_t moviList = 0;  // 'LIST' of the current movie list
    uint64_t riffStart = 0;
    std::vector<uint8_t> ix; // entries of the current RIFF's standard index
    std::vector<uint8_t> super;
    bool ok = true;
};

void Write(NewAvi& out, const void* data, uint64_t n) {
    out.ok = out.ok && MapWriteBytes(out.buf, out.pos, data, n);
    out.pos += n;
}

void Write32(NewAvi& out, uint32_t v) {
    uint8_t b[4];
    Put32(b, v);
    Write(out, b, 4);
}

void Patch32(NewAvi& out, uint64_t at, uint32_t v) { out.ok = out.ok && MapWriteDword(out.buf, at, v); }

void WriteIx00(NewAvi& out) {
    uint32_t frames = uint32_t(out.ix.size() / 8);
    uint64_t at = out.pos;
    Write32(out, kIx00);
    Write32(out, uint32_t(IxBytes(frames) - 8));
    Write32(out, 2 | (1u << 24)); // wLongsPerEntry 2, standard index
    Write32(out, frames);
    Write32(out, kDeltaChunk);
    uint8_t base[12] = {}; // qwBaseOffset, dwReserved
    Put32(base, uint32_t(out.moviList));
    Put32(base + 4, uint32_t(out.moviList >> 32));
    Write(out, base, sizeof base);
    Write(out, out.ix.data(), out.ix.size());
    Add64(out.super, at);
    Add32(out.super, uint32_t(IxBytes(frames)));
    Add32(out.super, frames);
    out.ix.clear();
}

void WriteIdx1(NewAvi& out) {
    Write32(out, kIdx1);
    Write32(out, uint32_t(16 * glNewIdx1.size()));
    std::vector<uint8_t> b;
    b.reserve(16 * glNewIdx1.size());
    for (const AviIndexEntry& e : glNewIdx1) {
        Add32(b, e.ckid);
        Add32(b, e.flags);
        Add32(b, e.offset);
        Add32(b, e.length);
    }
    Write(out, b.data(), b.size());
}

// Ends the current RIFF: its standard index when the file is OpenDML, and
// for the first one the 'idx1' after its movie list.
void FinishRiff(NewAvi& out, bool odml, bool first) {
    if (odml) WriteIx00(out);
    Patch32(out, out.moviList + 4, uint32_t(out.pos - out.moviList - 8));
    if (first) WriteIdx1(out);
}

void StartRiff(NewAvi& out) {
    Patch32(out, out.riffStart + 4, uint32_t(out.pos - out.riffStart - 8));
    out.riffStart = out.pos;
    Write32(out, kRIFF);
    Write32(out, 0);
    Write32(out, kAVIX);
    out.moviList = out.pos;
    Write32(out, kLIST);
    Write32(out, 0);
    Write32(out, kMovi);
}

void WriteFrame(NewAvi& out, const std::vector<uint8_t>& data, uint32_t n, bool key, bool firstRiff, bool odml) {
    uint64_t header = out.pos;
    Write32(out, key ? kKeyChunk : kDeltaChunk);
    Write32(out, n);
    Write(out, data.data(), n);
    out.pos += n & 1; // RIFF pads to even; the pad byte stays zero
    if (firstRiff)
        glNewIdx1.push_back({key ? kKeyChunk : kDeltaChunk, key ? AVIIF_KEYFRAME : 0u,
                             uint32_t(header - uint64_t(glMoviPos)), n});
    if (!odml) return;
    Add32(out.ix, uint32_t(header + 8 - out.moviList));
    Add32(out.ix, n | (key ? 0 : kNotKeyBit));
}

void WritePalette(NewAvi& out, const std::vector<uint8_t>& payload, bool firstRiff) {
    uint64_t header = out.pos;
    uint32_t n = uint32_t(payload.size()); // 4 + 4 entries: never padded
    Write32(out, kPaletteChunk);
    Write32(out, n);
    Write(out, payload.data(), n);
    if (firstRiff) glNewIdx1.push_back({kPaletteChunk, kNoTime, uint32_t(header - uint64_t(glMoviPos)), n});
}

bool ReadFrame(const PlayFrame& f, std::vector<uint8_t>& data, uint32_t n) {
    int32_t got = 0;
    int err = AVIStreamRead(LoadpAviVideo[f.el], int32_t(f.idx), 1, data.data(), int32_t(n), &got, nullptr);
    return err == AVIERR_OK && uint32_t(got) == n;
}

bool OpenNewAvi(NewAvi& out, uint64_t planned) {
    DeleteFilePath(kNewAviFile);
    // The estimate never reserves more than the plan needs, so that a disk
    // with room for the output does not refuse it.
    CreateFileMapBuf(out.buf, "AviEdit NewFilePC", 0, std::min(glNewAviSize, planned), true, kNewAviFile);
    if (out.buf.mapping.fd < 0) return false;
    return out.buf.capacity >= planned || MapBufResize(out.buf, planned);
}

int DiskFailed(NewAvi& out) {
    CloseFileMapBuf(out.buf);
    DeleteFilePath(kNewAviFile);
    SaveFailed(kDiskText, kCaption);
    return 0;
}

void ComputeEstimate() {
    uint32_t moto = glHozonMotoEl;
    FileSize = FileSizeOf(LoadPath[moto]);
    double estimate = double(FileSize) * 1.2 * double(glPlayListFrSuu) / double(std::max(LoadFrSuu[moto], 1u));
    glNewAviSize = estimate > 0 ? uint64_t(estimate) : 0;
}

// Position of the first 'JUNK' in the header; 0 when there is none.
uint64_t FindJunk(NewAvi& out) {
    for (uint64_t p = 0; p + 4 <= uint64_t(glMoviPos); ++p)
        if (MapReadDword(out.buf, p) == kJUNK) return p;
    return 0;
}

// Every frame's byte count; false after the message for one that cannot be read.
bool ReadSizes(const std::vector<PlayFrame>& frames, std::vector<uint32_t>& sizes) {
    sizes.resize(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        if (FrameSize(frames[i], sizes[i])) continue;
        ReadFailed(frames[i]);
        return false;
    }
    return true;
}

// The chunks in play-list order, a new RIFF where the plan starts one.
// Returns the play-list index of a frame that could not be read, or -1.
int64_t WriteFrames(NewAvi& out, const std::vector<PlayFrame>& frames, const std::vector<uint32_t>& sizes,
                    const std::vector<uint32_t>& firsts, uint32_t largest, const PaletteChanges& palettes) {
    bool odml = firsts.size() > 1;
    std::vector<uint8_t> data(std::max(largest, 1u));
    size_t riff = 0;
    size_t palette = 0;
    SaveProgressBegin("保存しています", frames.size());
    for (uint32_t i = 0; i < frames.size() && out.ok; ++i) {
        const PlayFrame& f = frames[i];
        if (riff + 1 < firsts.size() && i == firsts[riff + 1]) {
            FinishRiff(out, odml, riff == 0);
            StartRiff(out);
            ++riff;
        }
        LoadNowIndex[f.el] = f.idx;
        if (f.segmentStart) gKeyLessEl = -1;
        bool key = NextKeyFrameIndex(f.el, f.idx) != 0;
        if (!ReadFrame(f, data, sizes[i])) return i;
        for (; palette < palettes.before.size() && palettes.before[palette] == i; ++palette)
            WritePalette(out, palettes.payloads[palette], riff == 0);
        WriteFrame(out, data, sizes[i], key, riff == 0, odml);
        // A cancel ends the file as a failed write does, without the box.
        if (!SaveProgressStep(i + 1)) out.ok = false;
    }
    FinishRiff(out, odml, riff == 0);
    return -1;
}

// The last RIFF's size, the frame counts, the 'hdrl' size and the super index.
void FinishOutput(NewAvi& out, const Header& header, const std::vector<uint32_t>& firsts, uint32_t frames) {
    bool odml = firsts.size() > 1;
    TrueVideoSize = RoundUp16(out.pos);
    Patch32(out, out.riffStart + 4, uint32_t(TrueVideoSize - out.riffStart - 8));
    Patch32(out, 48, odml ? firsts[1] : frames);
    Patch32(out, 140, frames);
    // The template knows only its own first frame: readers size their buffer from these.
    Patch32(out, 60, header.largest);
    Patch32(out, 144, header.largest);
    uint64_t junk = FindJunk(out);
    if (junk >= 20) Patch32(out, 16, uint32_t(junk - 20));
    if (odml) out.ok = out.ok && MapWriteBytes(out.buf, header.indxEntries, out.super.data(), out.super.size());
}

} // namespace

void SetNewAviRiffLimit(uint64_t bytes) { gRiffLimit = std::clamp<uint64_t>(bytes, 64, kMaxRiffBytes); }

int NextKeyFrameIndex(uint32_t el, uint32_t idx) {
    if (idx == 0) return 1;
    if (int32_t(el) == gKeyLessEl) return 0;
    int32_t next = AVIStreamFindSample(LoadpAviVideo[el], int32_t(idx), FIND_NEXT_KEY);
    if (next < 0) gKeyLessEl = int32_t(el);
    // The flag goes with the chunk: a key frame's chunk may come before the frame.
    return next >= 0 && AviStreamChunkIsKey(LoadpAviVideo[el], int32_t(idx));
}

int AviWriteNewAvi() {
    glNowIndex = 0;
    ResolvePlayListIndex();
    glNewIdx1.clear();
    TrueVideoSize = 0;
    if (!TemplateUsable()) {
        SaveFailed(kTemplateText, kCaption);
        return 0;
    }
    std::vector<PlayFrame> frames = PlayListFrames();
    std::vector<uint32_t> sizes;
    if (!ReadSizes(frames, sizes)) return 0;
    PaletteChanges palettes = PlanPalettes(frames);
    std::vector<uint32_t> planned = PlannedSizes(sizes, palettes);
    std::vector<uint32_t> firsts;
    Header header;
    if (!PlanOutput(planned, firsts, header)) {
        SaveFailed(kTooLargeText, kCaption);
        return 0;
    }
    if (!sizes.empty()) header.largest = *std::max_element(sizes.begin(), sizes.end());
    ComputeEstimate();
    NewAvi out;
    if (!OpenNewAvi(out, PlannedBytes(planned, firsts, uint64_t(glMoviPos) + 4))) return DiskFailed(out);
    Write(out, header.bytes.data(), header.bytes.size());
    out.moviList = uint64_t(glMoviPos) - 8;
    int64_t unread = WriteFrames(out, frames, sizes, firsts, header.largest, palettes);
    if (unread >= 0) {
        CloseFileMapBuf(out.buf);
        ReadFailed(frames[size_t(unread)]);
        return 0;
    }
    FinishOutput(out, header, firsts, uint32_t(frames.size()));
    // The capacity's tail past the last RIFF is no part of the file.
    if (!out.ok || !MapBufResize(out.buf, TrueVideoSize)) return DiskFailed(out);
    CloseFileMapBuf(out.buf);
    return 1;
}
