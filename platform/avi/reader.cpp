// RIFF AVI 1.0 / OpenDML and WAV reader.  Nothing read from the file is
// trusted: every size is checked against the file's length before use, every
// walk advances, and the index comes from the first source that holds up
// (OpenDML indexes, then idx1, then a walk over the movie lists).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/avi/avi_internal.h"

namespace {

constexpr int32_t kMaxStreams = 100;            // chunk codes carry two digits
constexpr uint32_t kMaxFormatBytes = 1u << 20;  // no real format block comes near
constexpr uint64_t kWavPieceBytes = 1u << 30;   // WAV data is indexed in pieces this big

// Buffered reads for the many small reads of parsing.
struct Reader {
    // Borrowed from the AviFile; the reader does not close it.
    int fd = -1;
    uint64_t size = 0;
    std::vector<uint8_t> cache;
    uint64_t cacheStart = 0;
    size_t cacheLen = 0;
};

bool ReadAt(Reader& r, uint64_t offset, void* dst, size_t count) {
    // The first test keeps the subtraction from wrapping, and comparing against what is left
    // avoids an overflow in offset + count.
    if (offset > r.size || count > r.size - offset) return false;
    // Big reads skip the cache, so a request that reaches it is at most 4096 bytes and fits in the
    // 64 KiB window.
    if (count > 4096) return ReadExact(r.fd, offset, dst, count);
    if (offset < r.cacheStart || offset + count > r.cacheStart + r.cacheLen) {
        r.cache.resize(64 * 1024);
        // The window starts at the requested offset and is cut at the end of the file. The check
        // above guarantees that count bytes remain there, so the copy below stays inside it.
        size_t want = size_t(std::min<uint64_t>(r.cache.size(), r.size - offset));
        if (!ReadExact(r.fd, offset, r.cache.data(), want)) return false;
        r.cacheStart = offset;
        r.cacheLen = want;
    }
    memcpy(dst, r.cache.data() + (offset - r.cacheStart), count);
    return true;
}

// id and size are set only when true is returned, so callers test the result before using them.
bool ReadChunkHeader(Reader& r, uint64_t pos, uint32_t& id, uint32_t& size) {
    uint8_t h[8];
    if (!ReadAt(r, pos, h, 8)) return false;
    id = Le32(h);
    size = Le32(h + 4);
    return true;
}

bool IsPrintableCode(uint32_t id) {
    for (int i = 0; i < 4; ++i) {
        uint8_t c = uint8_t(id >> (8 * i));
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// What one stream's 'strl' list gave.
struct StreamHeader {
    bool hasStrh = false;
    bool hasStrf = false;
    AviStreamInfo info;
    std::vector<uint8_t> format;
    uint64_t indxPos = 0;   // chunk data of an OpenDML 'indx', 0 = none
    uint32_t indxSize = 0;
};

struct Movi {
    uint64_t begin = 0;  // first chunk
    uint64_t end = 0;
};

struct Layout {
    bool hasAvih = false;
    uint8_t avih[56] = {};
    std::vector<StreamHeader> streams;
    std::vector<Movi> movies;
    uint64_t moviCode = 0;   // file offset of the first 'movi' code
    uint64_t idx1Pos = 0;    // data of 'idx1', 0 = none
    uint32_t idx1Size = 0;
};

// Counts the 8 header bytes, the payload and the pad byte after an odd size: a chunk at 100 with
// size 5 ends at 114. The sum is 64-bit and at least pos + 8, so a walk that steps to it moves
// forward whatever the size says.
uint64_t ChunkEnd(uint64_t pos, uint32_t size) { return pos + 8 + size + (size & 1); }

void ParseStrl(Reader& r, uint64_t pos, uint64_t end, StreamHeader& sh) {
    uint32_t id, size;
    while (pos + 8 <= end && ReadChunkHeader(r, pos, id, size)) {
        uint64_t data = pos + 8;
        // A size that runs past the list is cut at the list's end. The loop condition ensures data
        // <= end, so the subtraction cannot wrap.
        uint32_t avail = uint32_t(std::min<uint64_t>(size, end - data));
        // A header of 48 bytes is enough; what is absent of the full 56 stays zero from the
        // initialiser.
        if (id == ckidSTRH && avail >= 48) {
            uint8_t strh[56] = {};
            if (ReadAt(r, data, strh, std::min<uint32_t>(avail, 56))) {
                StreamInfoFromStrh(strh, sh.info);
                sh.hasStrh = true;
            }
        } else if (id == ckidSTRF && avail > 0 && avail <= kMaxFormatBytes) {
            sh.format.resize(avail);
            sh.hasStrf = ReadAt(r, data, sh.format.data(), avail);
        } else if (id == ckidINDX && avail >= 24) {
            // Just the place is noted here. ReadSuperIndex follows it once the whole file layout
            // is known.
            sh.indxPos = data;
            sh.indxSize = avail;
        } else if (id == ckidSTRN && avail > 0) {
            std::string name(std::min<uint32_t>(avail, 256), '\0');
            // Going through c_str() cuts the name at its first NUL, so padding after the text is
            // dropped.
            if (ReadAt(r, data, name.data(), name.size())) sh.info.name = name.c_str();
        }
        pos = ChunkEnd(pos, size);
    }
}

void ParseHdrl(Reader& r, uint64_t pos, uint64_t end, Layout& lay) {
    uint32_t id, size;
    while (pos + 8 <= end && ReadChunkHeader(r, pos, id, size)) {
        uint64_t data = pos + 8;
        uint64_t next = std::min(ChunkEnd(pos, size), end);
        // 40 bytes reach to the end of the height at offset 36, the last field FillFileInfo takes
        // from this header.
        if (id == ckidAVIH && size >= 40) {
            lay.hasAvih = ReadAt(r, data, lay.avih, std::min<uint64_t>({size, 56, end - data}));
        } else if (id == ckidLIST && size >= 4) {
            uint8_t type[4];
            if (ReadAt(r, data, type, 4) && Le32(type) == ckidSTRL && lay.streams.size() < size_t(kMaxStreams)) {
                // The entry is added before its contents are parsed, so a list with missing
                // headers still takes up its number. Chunk codes refer to streams by this
                // position, and leaving one out would shift all later streams.
                lay.streams.emplace_back();
                ParseStrl(r, data + 4, next, lay.streams.back());
            }
        }
        pos = ChunkEnd(pos, size);
    }
}

// Top-level walk: the first RIFF's chunks, then any 'AVIX' RIFFs after it.
void ParseTop(Reader& r, Layout& lay) {
    // Skips the RIFF code, its size and the form type, which AviParseFile has already checked.
    uint64_t pos = 12;
    uint32_t id, size;
    while (pos + 8 <= r.size && ReadChunkHeader(r, pos, id, size)) {
        if (!IsPrintableCode(id)) break;
        uint64_t data = pos + 8;
        uint64_t end = std::min(ChunkEnd(pos, size), r.size);
        uint8_t type[4] = {};
        bool typed = size >= 4 && ReadAt(r, data, type, 4);
        if (id == ckidRIFF && typed && Le32(type) == ckidAVIX) {
            // Steps inside the RIFF, past its 8-byte header and type, instead of over it, so its
            // movie lists are met by this same loop.
            pos = data + 4;
            continue;
        }
        if (id == ckidLIST && typed && Le32(type) == ckidHDRL && lay.streams.empty()) {
            ParseHdrl(r, data + 4, end, lay);
        } else if (id == ckidLIST && typed && Le32(type) == ckidMOVI) {
            // An unfinished recording leaves the movie list's size at 0.
            uint64_t moviEnd = size == 0 ? r.size : end;
            // The position of the 'movi' code itself, not of the first chunk after it; ReadIdx1
            // needs it to recognise absolute offsets.
            if (lay.movies.empty()) lay.moviCode = data;
            lay.movies.push_back({data + 4, moviEnd});
            // For a list of size 0 this also moves the walk to the end of the file, so its
            // contents are not taken for top-level chunks.
            end = moviEnd;
        } else if (id == ckidIDX1 && lay.idx1Pos == 0) {
            lay.idx1Pos = data;
            lay.idx1Size = uint32_t(std::min<uint64_t>(size, r.size - data));
        }
        if (end <= pos) break;
        pos = end;
    }
}

bool IsVideo(const AviStreamInfo& info) { return info.fccType == streamtypeVIDEO; }

// Codecs whose every frame is a key frame, for files without key marks.
bool IsIntraOnly(uint32_t handler, const std::vector<uint8_t>& format) {
    // Offset 16 of a bitmap header holds the compression code; the stream's handler stands in when
    // the format block is too short to have one.
    uint32_t compression = format.size() >= 20 ? Le32(format.data() + 16) : handler;
    static const char* const intra[] = {"MJPG", "mjpg", "HFYU", "hfyu", "FFVH", "LAGS", "MSZH", "ZLIB",
                                        "MAGY", "DIB ", "RGB ", "dvsd", "AVRn", "AVDJ", "jpeg", "LJPG"};
    // 0 and 3 are BI_RGB and BI_BITFIELDS, both uncompressed pixels.
    if (compression == 0 || compression == 3) return true;
    for (const char* c : intra)
        if (compression == FourCC(c[0], c[1], c[2], c[3])) return true;
    // Codes are little-endian, so the low 16 bits are the first two characters: any code beginning
    // with UL or UQ matches.
    return (compression & 0xFFFF) == FourCC('U', 'L', 0, 0) || (compression & 0xFFFF) == FourCC('U', 'Q', 0, 0);
}

// Per-stream entries as they are collected; turned into a ChunkIndex at the end.
struct Collect {
    // offset, size, key and dbCode run in parallel with one entry per chunk, and CollectAdd is
    // what keeps them the same length. offset points at the chunk's data, 8 bytes past its header.
    std::vector<uint64_t> offset;
    std::vector<uint32_t> size;
    std::vector<uint8_t> key;
    std::vector<uint8_t> dbCode;  // chunk code ends in "db"
    std::vector<PaletteChange> palettes;
};

void CollectAdd(Collect& c, uint64_t offset, uint32_t size, bool key, bool db) {
    c.offset.push_back(offset);
    c.size.push_back(size & kChunkSizeMask);
    c.key.push_back(key);
    c.dbCode.push_back(db);
}

// The last two characters of a code sit in its upper half, so '00db' and '01db' both match.
bool IsDbCode(uint32_t ckid) { return (ckid >> 16) == ('d' | ('b' << 8)); }

bool IsPaletteChange(uint32_t ckid) { return (ckid >> 16) == ('p' | ('c' << 8)); }

// A '##pc' chunk takes effect from the stream's next frame on; a malformed one is passed over.
void AddPaletteChange(Reader& r, uint64_t data, uint32_t size, Collect& c) {
    // Room for a 4-byte head and 256 colours of 4 bytes, 1028 bytes in all; a larger claimed size
    // does not enlarge the buffer.
    std::vector<uint8_t> payload(std::min<uint32_t>(size, 4 + 4 * 256));
    if (!ReadAt(r, data, payload.data(), payload.size())) return;
    const size_t bytes = PaletteChangeBytes(payload.data(), payload.size());
    if (bytes == 0) return;
    payload.resize(bytes);
    // The position is the number of frames collected so far: after frames 0 to 4 the change is
    // stored at 5. Entries must therefore be added in file order.
    c.palettes.push_back({int32_t(c.offset.size()), std::move(payload)});
}

// idx1: offsets relative to 'movi' or absolute, told apart by anchoring the
// first entry to the first chunk of the movie list (as FFmpeg does).
bool FirstMoviChunk(Reader& r, const Layout& lay, uint64_t& first) {
    if (lay.movies.empty()) return false;
    uint64_t pos = lay.movies[0].begin;
    uint64_t end = lay.movies[0].end;
    uint32_t id, size;
    while (pos + 8 <= end && ReadChunkHeader(r, pos, id, size)) {
        int32_t n = ChunkStreamNumber(id);
        if (n >= 0 && n < int32_t(lay.streams.size())) {
            first = pos;
            return true;
        }
        uint32_t type = 0;
        uint8_t t[4];
        if (id == ckidLIST && ReadAt(r, pos + 8, t, 4)) type = Le32(t);
        // A 'rec ' list is entered by skipping its header and type, since the stream chunks lie
        // inside it; anything else is stepped over whole.
        pos = type == ckidREC ? pos + 12 : ChunkEnd(pos, size);
    }
    return false;
}

bool ReadIdx1(Reader& r, const Layout& lay, std::vector<Collect>& out) {
    uint64_t first = 0;
    if (lay.idx1Pos == 0 || !FirstMoviChunk(r, lay, first)) return false;
    // An incomplete entry at the end is dropped by the division.
    size_t count = lay.idx1Size / 16;
    std::vector<uint8_t> raw(count * 16);
    if (count == 0 || !ReadAt(r, lay.idx1Pos, raw.data(), raw.size())) return false;
    int64_t delta = 0;
    bool anchored = false;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = raw.data() + i * 16;
        uint32_t ckid = Le32(e);
        int32_t n = ChunkStreamNumber(ckid);
        // Entries whose code names no known stream are passed over and do not serve as the anchor.
        if (n < 0 || n >= int32_t(out.size())) continue;
        uint64_t off = Le32(e + 8);
        uint32_t len = Le32(e + 12);
        if (!anchored) {
            // With 'movi' at 2048 and the first chunk at 2052, a relative offset of 4 gives delta
            // 2048 and an absolute one of 2052 gives 0. The delta is left at 0 without anchoring
            // when the first entry points right behind the 'movi' code but the first stream chunk
            // lies 500 bytes or more further on.
            if (lay.moviCode + 4 != off || off + 500 > first) delta = int64_t(first) - int64_t(off);
            anchored = true;
        }
        int64_t header = int64_t(off) + delta;
        // Computed signed because the delta can be negative. One entry outside the file rejects
        // the whole index, and BuildIndexes then discards what was collected up to here.
        if (header < 0 || uint64_t(header) + 8 > r.size || len > kChunkSizeMask || len > r.size - uint64_t(header) - 8)
            return false;
        if (IsPaletteChange(ckid)) AddPaletteChange(r, uint64_t(header) + 8, len, out[n]);
        else CollectAdd(out[n], uint64_t(header) + 8, len, (Le32(e + 4) & AVIIF_KEYFRAME) != 0, IsDbCode(ckid));
    }
    // False when no entry belonged to a stream, so that the next source is tried.
    return anchored;
}

// OpenDML standard index ('ix##'): entries relative to a base offset, bit 31 = not a key frame.
bool ReadStandardIndex(Reader& r, uint64_t pos, uint32_t avail, Collect& c) {
    uint8_t h[24];
    if (avail < 24 || !ReadAt(r, pos, h, 24)) return false;
    uint32_t longs = Le16(h);
    uint32_t entries = Le32(h + 4);
    uint64_t base = Le64(h + 12);
    // Type 1 is an index of chunks. An entry needs at least two 32-bit words, offset and size;
    // further words are stepped over. The product is formed in 64 bits and held to the bytes
    // present before it sizes the buffer.
    if (h[3] != 1 || longs < 2 || uint64_t(entries) * longs * 4 > avail - 24) return false;
    std::vector<uint8_t> raw(size_t(entries) * longs * 4);
    if (!raw.empty() && !ReadAt(r, pos + 24, raw.data(), raw.size())) return false;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* e = raw.data() + size_t(i) * longs * 4;
        uint64_t data = base + Le32(e);
        uint32_t size = Le32(e + 4);
        uint32_t bytes = size & kChunkSizeMask;
        // data < base catches a sum that wrapped past 64 bits.
        if (data < base || data > r.size || bytes > r.size - data) return false;
        // The bit is set for frames that are not key frames, so it is inverted here. These entries
        // carry no chunk code, hence no "db" mark.
        CollectAdd(c, data, bytes, (size & kChunkKeyBit) == 0, false);
    }
    return true;
}

bool ReadSuperIndex(Reader& r, const StreamHeader& sh, Collect& c) {
    uint8_t h[24];
    if (!ReadAt(r, sh.indxPos, h, 24)) return false;
    // The header chunk may itself be a standard index that lists the chunks directly, with no
    // second level.
    if (h[3] == 1) return ReadStandardIndex(r, sh.indxPos, sh.indxSize, c);
    uint32_t longs = Le16(h);
    uint32_t entries = Le32(h + 4);
    // Type 0 is an index of indexes with 16-byte entries, of which the leading 64-bit file offset
    // is used. ParseStrl accepts no 'indx' under 24 bytes, so the subtraction cannot wrap.
    if (h[3] != 0 || longs != 4 || uint64_t(entries) * 16 > sh.indxSize - 24) return false;
    std::vector<uint8_t> raw(size_t(entries) * 16);
    if (!raw.empty() && !ReadAt(r, sh.indxPos + 24, raw.data(), raw.size())) return false;
    uint64_t last = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        uint64_t ix = Le64(raw.data() + i * 16);
        uint32_t id, size;
        // Each standard index lies after the previous one: no loops.
        if (ix < last || ix + 8 > r.size || !ReadChunkHeader(r, ix, id, size)) return false;
        if (!ReadStandardIndex(r, ix + 8, uint32_t(std::min<uint64_t>(size, r.size - ix - 8)), c)) return false;
        last = ix + 8;
    }
    return true;
}

bool ReadOdml(Reader& r, const Layout& lay, std::vector<Collect>& out) {
    bool any = false;
    for (size_t s = 0; s < lay.streams.size(); ++s) {
        if (lay.streams[s].indxPos == 0) continue;
        // One bad index fails the source for all streams, so entries from different sources are
        // not mixed.
        if (!ReadSuperIndex(r, lay.streams[s], out[s])) return false;
        any = true;
    }
    return any;
}

// MPEG-4 part 2 I-VOP, or H.264 IDR slice or parameter sets, near the start of a chunk.
bool LooksLikeKeyPicture(const uint8_t* p, size_t n) {
    // Looks for the start code 00 00 01; the bound keeps p[i + 4] inside the buffer. Codes that
    // decide nothing, such as H.264 SEI, are passed and the search goes on.
    for (size_t i = 0; i + 4 < n; ++i) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
        // The two bits after a VOP start code give the picture type, and 0 is an I-picture.
        if (p[i + 3] == 0xB6) return (p[i + 4] >> 6) == 0;
        // The mask drops the two nal_ref_idc bits, so 0x65 and 0x25 both read as type 5, an IDR
        // slice, and 0x67 as type 7, a sequence parameter set. Type 1 below is a slice of a
        // non-IDR picture.
        if ((p[i + 3] & 0x9F) == 0x05 || (p[i + 3] & 0x9F) == 0x07) return true;
        if ((p[i + 3] & 0x9F) == 0x01) return false;
    }
    return false;
}

// No usable index: walk the movie lists.  Resynchronises byte by byte past
// garbage, so a damaged stretch costs data but never a hang.
void WalkMovies(Reader& r, const Layout& lay, std::vector<Collect>& out, const std::vector<bool>& probe) {
    for (const Movi& m : lay.movies) {
        uint64_t pos = m.begin;
        uint64_t end = std::min(m.end, r.size);
        uint32_t id, size;
        while (pos + 8 <= end && ReadChunkHeader(r, pos, id, size)) {
            int32_t n = ChunkStreamNumber(id);
            // The loop condition guarantees pos + 8 <= end, so the subtraction cannot wrap.
            bool fits = uint64_t(size) <= end - pos - 8;
            if (n >= 0 && n < int32_t(out.size()) && fits && IsPaletteChange(id)) {
                AddPaletteChange(r, pos + 8, size, out[n]);
                pos = ChunkEnd(pos, size);
                continue;
            }
            if (n >= 0 && n < int32_t(out.size()) && fits && size <= kChunkSizeMask) {
                bool key = false;
                // Without probing the chunk stays unmarked, and FinishIndex settles the key frames
                // from the chunk codes or the codec.
                if (probe[n]) {
                    uint8_t head[4096];
                    size_t want = std::min<uint32_t>(size, sizeof head);
                    key = ReadAt(r, pos + 8, head, want) && LooksLikeKeyPicture(head, want);
                }
                CollectAdd(out[n], pos + 8, size, key, IsDbCode(id));
                pos = ChunkEnd(pos, size);
                continue;
            }
            uint8_t t[4];
            if (id == ckidLIST && size >= 4 && ReadAt(r, pos + 8, t, 4) && Le32(t) == ckidREC) {
                pos += 12;
                continue;
            }
            // A well-formed chunk that belongs to no stream, such as JUNK, is skipped whole. Lists
            // are left out, so the search carries on inside an unknown one.
            if (IsPrintableCode(id) && n < 0 && fits && id != ckidLIST) {
                pos = ChunkEnd(pos, size);
                continue;
            }
            // Chunks padded to 4 leave two filler bytes after an even pad.
            pos += (pos & 3) ? 4 - (pos & 3) : 1;
        }
    }
}

// Sound stream whose chunk sizes add up to a byte stream.
bool FixedUnit(const StreamHeader& sh) { return sh.info.fccType == streamtypeAUDIO && SampleUnit(sh.info, sh.format) > 0; }

// Takes over the vectors of c, which is used up afterwards. Sizes come in without flags; for video
// the key bit is added to them here.
void FinishIndex(Collect& c, const StreamHeader& sh, ChunkIndex& index) {
    size_t n = c.offset.size();
    index.offset = std::move(c.offset);
    index.size = std::move(c.size);
    if (IsVideo(sh.info)) index.palettes = std::move(c.palettes);
    if (FixedUnit(sh)) {
        // Running totals with one extra entry at the end: sizes 100 and 50 give 0, 100, 150. A
        // byte position can then be looked up by binary search, and the last entry is the stream's
        // whole length.
        index.byteStart.resize(n + 1);
        for (size_t i = 0; i < n; ++i) index.byteStart[i + 1] = index.byteStart[i] + index.size[i];
    }
    if (!IsVideo(sh.info)) return;
    bool anyKey = std::find(c.key.begin(), c.key.end(), 1) != c.key.end();
    // Files that mark nothing (the program's own lossless output among them)
    // tell key frames by the chunk code '##db'.
    const std::vector<uint8_t>& marks = anyKey ? c.key : c.dbCode;
    // Without any marks, codecs that only have key frames make every frame one.
    bool intra = !anyKey && IsIntraOnly(sh.info.fccHandler, sh.format);
    for (size_t i = 0; i < n; ++i) {
        // An empty chunk holds no picture to start decoding from, so it is not made a key frame
        // even when marked.
        bool key = (intra || marks[i]) && index.size[i] != 0;
        if (!key) continue;
        // From here on the size carries the flag, and code that wants the byte count must mask it
        // with kChunkSizeMask.
        index.size[i] |= kChunkKeyBit;
        index.keys.push_back(int32_t(i));
    }
    // With nothing marked the first frame is taken as key, even an empty one, so a video stream
    // with frames has at least one entry in keys.
    if (index.keys.empty() && n > 0) {
        index.size[0] |= kChunkKeyBit;
        index.keys.push_back(0);
    }
    index.offset.shrink_to_fit();
    index.size.shrink_to_fit();
    index.keys.shrink_to_fit();
}

// A few entries spread over the index must point at chunks of their stream.
bool SpotCheck(Reader& r, const std::vector<Collect>& streams) {
    for (size_t s = 0; s < streams.size(); ++s) {
        const Collect& c = streams[s];
        size_t n = c.offset.size();
        for (size_t k = 0; k < 17 && n > 0; ++k) {
            // Sixteen evenly spread entries and then the last: for n = 100 these are 0, 6, 12 and
            // so on to 93, then 99. Short indexes just repeat some.
            size_t i = k == 16 ? n - 1 : n * k / 16;
            uint32_t id, size;
            // Entries point at data, so the header is 8 bytes before; an offset under 8 would
            // wrap.
            if (c.offset[i] < 8 || !ReadChunkHeader(r, c.offset[i] - 8, id, size)) return false;
            if (ChunkStreamNumber(id) != int32_t(s) || size != c.size[i]) return false;
        }
    }
    return true;
}

// The bit count is at offset 14 of the bitmap header, and the size test comes first so that it can
// be read.
bool HasColourTable(const StreamHeader& sh) {
    return IsVideo(sh.info) && sh.format.size() >= 40 && Le16(sh.format.data() + 14) <= 8;
}

// 8-bit video whose index names no palette change (OpenDML indexes never
// do): the changes are looked for in the movie lists, as long as the walk
// finds the same frames.
void WalkForPaletteChanges(Reader& r, const Layout& lay, std::vector<Collect>& out) {
    bool wanted = false;
    for (size_t s = 0; s < lay.streams.size(); ++s) wanted |= HasColourTable(lay.streams[s]) && out[s].palettes.empty();
    if (!wanted) return;
    // Collected apart from out, so the frames and key marks of the accepted index stay as they
    // are.
    std::vector<Collect> walked(lay.streams.size());
    // The probe flags are all false: key frames are not wanted here, so no frame data is read for
    // them.
    WalkMovies(r, lay, walked, std::vector<bool>(lay.streams.size()));
    // A change is stored by frame number, and the walk's numbers fit the index only if both list
    // exactly the same chunks.
    for (size_t s = 0; s < lay.streams.size(); ++s)
        if (out[s].palettes.empty() && walked[s].offset == out[s].offset) out[s].palettes = std::move(walked[s].palettes);
}

bool IndexHoldsUp(Reader& r, const Layout& lay, std::vector<Collect>& out) {
    // The check reads a few headers while the palette search may walk the whole movie, so a bad
    // index is turned down first.
    if (!SpotCheck(r, out)) return false;
    WalkForPaletteChanges(r, lay, out);
    return true;
}

void BuildIndexes(Reader& r, const Layout& lay, std::vector<Collect>& out) {
    std::vector<Collect> fresh(lay.streams.size());
    out = fresh;
    if (ReadOdml(r, lay, out) && IndexHoldsUp(r, lay, out)) return;
    // A source that failed may have left entries behind, so each attempt starts from empty
    // collections.
    out = fresh;
    if (ReadIdx1(r, lay, out) && IndexHoldsUp(r, lay, out)) return;
    out = fresh;
    std::vector<bool> probe(lay.streams.size());
    // Looking into chunks is kept for video that can have frames other than key frames; elsewhere
    // it would cost reads and decide nothing.
    for (size_t s = 0; s < lay.streams.size(); ++s)
        probe[s] = IsVideo(lay.streams[s].info) && !IsIntraOnly(lay.streams[s].info.fccHandler, lay.streams[s].format);
    WalkMovies(r, lay, out, probe);
}

AviStream* NewFileStream(AviFile* file, const StreamHeader& sh) {
    AviStream* s = new AviStream;
    s->refs = 0;
    s->kind = StreamKind::File;
    s->file = file;
    s->info = sh.info;
    s->format = sh.format;
    // 0 means that each chunk counts as one sample; otherwise samples are this many bytes and may
    // span chunks.
    s->unit = FixedUnit(sh) ? SampleUnit(sh.info, sh.format) : 0;
    return s;
}

// Must run after the streams are in the file with their lengths set, because the count, rate and
// length are taken from them.
void FillFileInfo(AviFile* file, const Layout& lay) {
    AviFileInfo& fi = file->info;
    const uint8_t* a = lay.avih;
    fi.maxBytesPerSec = Le32(a + 4);
    fi.flags = Le32(a + 12);
    fi.suggestedBufferSize = Le32(a + 28);
    fi.width = Le32(a + 32);
    fi.height = Le32(a + 36);
    fi.streams = uint32_t(file->streams.size());
    uint32_t usPerFrame = Le32(a);
    // Microseconds per frame over a million: 40000 gives 1000000 / 40000 = 25 frames per second.
    // The first video stream with a usable rate replaces this below.
    fi.scale = usPerFrame;
    fi.rate = usPerFrame ? 1000000 : 0;
    for (AviStream* s : file->streams) {
        if (!IsVideo(s->info) || s->info.rate == 0 || s->info.scale == 0) continue;
        fi.scale = s->info.scale;
        fi.rate = s->info.rate;
        fi.length = s->info.length;
        if (fi.width == 0 && s->format.size() >= 12) {
            fi.width = Le32(s->format.data() + 4);
            fi.height = uint32_t(BitmapRows(s->format.data()));
        }
        break;
    }
}

int ParseAvi(Reader& r, AviFile* file) {
    Layout lay;
    ParseTop(r, lay);
    if (lay.streams.empty() || lay.movies.empty()) return AVIERR_BADFORMAT;
    std::vector<Collect> collected;
    BuildIndexes(r, lay, collected);
    for (size_t s = 0; s < lay.streams.size(); ++s) {
        const StreamHeader& sh = lay.streams[s];
        // A stream lacking either header is left out of the file. Later ones then move up in
        // file->streams, while collected is still addressed by the number in the chunk codes.
        if (!sh.hasStrh || !sh.hasStrf) continue;
        AviStream* st = NewFileStream(file, sh);
        FinishIndex(collected[s], sh, st->index);
        if (IsVideo(sh.info)) OrderPictures(st);
        // The length in the header is replaced by the count from the index, so the index has to be
        // finished first.
        st->info.length = uint32_t(std::min<int64_t>(StreamSampleCount(st), INT32_MAX));
        file->streams.push_back(st);
    }
    if (file->streams.empty()) return AVIERR_BADFORMAT;
    FillFileInfo(file, lay);
    CheckOpenedHeaders(file);
    return AVIERR_OK;
}

// A WAV file: one sound stream whose data chunk is indexed in pieces.
int ParseWav(Reader& r, AviFile* file) {
    StreamHeader sh;
    uint64_t dataPos = 0, dataSize = 0;
    uint64_t pos = 12;
    uint32_t id, size;
    while (pos + 8 <= r.size && ReadChunkHeader(r, pos, id, size)) {
        // A data size larger than the file, as an interrupted recording can leave, is cut to what
        // is there.
        uint64_t avail = std::min<uint64_t>(size, r.size - pos - 8);
        // 14 bytes reach to the end of the block alignment at offset 12, the last field read
        // below. The first usable format block wins.
        if (id == ckidFMT && avail >= 14 && avail <= kMaxFormatBytes && !sh.hasStrf) {
            sh.format.resize(avail);
            sh.hasStrf = ReadAt(r, pos + 8, sh.format.data(), avail);
        } else if (id == ckidDATA && dataPos == 0) {
            dataPos = pos + 8;
            dataSize = avail;
        }
        pos = ChunkEnd(pos, size);
    }
    if (!sh.hasStrf || dataPos == 0) return AVIERR_BADFORMAT;
    const uint8_t* f = sh.format.data();
    uint32_t tag = Le16(f), channels = Le16(f + 2), rate = Le32(f + 4), avg = Le32(f + 8), align = Le16(f + 12);
    if (channels == 0 || rate == 0 || align == 0) return AVIERR_BADFORMAT;
    AviStreamInfo& info = sh.info;
    info.fccType = streamtypeAUDIO;
    // PCM counts sample frames at the sampling rate. Other formats count blocks: 16000 bytes per
    // second with an alignment of 1024 gives 16000 / 1024 = 15.625 blocks per second.
    info.scale = tag == 1 ? 1 : align;
    info.rate = tag == 1 ? rate : (avg ? avg : rate);
    info.sampleSize = align;
    info.quality = 0xFFFFFFFF;
    AviStream* st = NewFileStream(file, sh);
    ChunkIndex& index = st->index;
    // The leading 0 makes byteStart one longer than the pieces, as in FinishIndex. Data of
    // 2684354560 bytes gives two pieces of 1073741824 and one of 536870912; empty data gives no
    // piece and just the 0.
    index.byteStart.push_back(0);
    for (uint64_t done = 0; done < dataSize; done += kWavPieceBytes) {
        uint32_t piece = uint32_t(std::min(kWavPieceBytes, dataSize - done));
        index.offset.push_back(dataPos + done);
        index.size.push_back(piece);
        index.byteStart.push_back(done + piece);
    }
    st->info.length = uint32_t(std::min<int64_t>(StreamSampleCount(st), INT32_MAX));
    file->streams.push_back(st);
    file->info.streams = 1;
    file->info.fileType = "WAVE";
    return AVIERR_OK;
}

} // namespace

// Loops because pread may return fewer bytes than asked, and retries when a signal interrupts it.
// End of file before count bytes is a failure, and dst may then be partly filled. The descriptor's
// own file position is neither used nor moved.
bool ReadExact(int fd, uint64_t offset, void* dst, size_t count) {
    auto* p = static_cast<uint8_t*>(dst);
    while (count > 0) {
        ssize_t got = pread(fd, p, count, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        offset += uint64_t(got);
        count -= size_t(got);
    }
    return true;
}

int AviParseFile(AviFile* file) {
    Reader r;
    r.fd = file->fd;
    r.size = file->size;
    uint8_t h[12];
    // The first 12 bytes are the RIFF code, a size that is not looked at, and the form type that
    // picks the parser.
    if (!ReadAt(r, 0, h, 12) || Le32(h) != ckidRIFF) return AVIERR_BADFORMAT;
    if (Le32(h + 8) == ckidAVI) return ParseAvi(r, file);
    if (Le32(h + 8) == ckidWAVE) return ParseWav(r, file);
    return AVIERR_BADFORMAT;
}
