// Key frames and picture order of a video stream, read from its bitstream at
// open.  A flagged key frame that leans on the pictures before it is taken as
// a delta frame.  MPEG-4 Part 2 with B-frames stored one VOP per chunk, and
// H.264 with open GOPs, keep each reference ahead of the B-frames shown
// before it: frame N (the N-th picture shown) is then not chunk N, and a key
// frame's chunk may be followed by B-frames of the GOP before it.
#include <algorithm>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/avi/avi_internal.h"
#include "platform/avi/codec.h"

namespace {

// Bytes read from the front of a chunk to find its picture header.
constexpr size_t kHeadBytes = 1024;
// A key frame's bitstream is judged on at most this many bytes.
constexpr size_t kMostJudged = size_t(16) << 20;

struct Bitstream {
    const AviStream* stream = nullptr;
    int codec = AV_CODEC_ID_NONE;
    Mpeg4Vol vol;
    bool packed = false;
    size_t nalLengthBytes = 0;
};

std::vector<uint8_t> ReadChunk(const AviStream* s, size_t i, size_t most) {
    const size_t bytes = std::min<size_t>(s->index.size[i] & kChunkSizeMask, most);
    std::vector<uint8_t> data(bytes);
    if (bytes && !ReadExact(s->file->fd, s->index.offset[i], data.data(), bytes)) data.clear();
    return data;
}

std::string VopTypes(const Bitstream& b, size_t i, bool whole) {
    std::vector<uint8_t> data = ReadChunk(b.stream, i, whole ? kMostJudged : kHeadBytes);
    std::string types = Mpeg4VopTypes(data.data(), data.size(), b.vol.timeResolution);
    if (!types.empty() || whole || data.size() < kHeadBytes) return types;
    return VopTypes(b, i, true);
}

Bitstream Describe(const AviStream* s) {
    Bitstream b;
    b.stream = s;
    BitmapInfoHeader h;
    if (!ReadBitmapHeader(s->format, h)) return b;
    b.codec = VideoCodecIdFor(h.compression, s->info.fccHandler);
    const uint8_t* extra = s->format.data() + 40;
    const size_t extraBytes = s->format.size() > 40 ? s->format.size() - 40 : 0;
    if (b.codec == AV_CODEC_ID_H264 && extraBytes > 4 && extra[0] == 1) b.nalLengthBytes = (extra[4] & 3) + 1;
    if (b.codec != AV_CODEC_ID_MPEG4) return b;
    // The VOL and the encoder's signature sit in the format block or the first chunk.
    std::vector<uint8_t> head(extra, extra + extraBytes);
    if (!s->index.offset.empty()) {
        const std::vector<uint8_t> first = ReadChunk(s, 0, kHeadBytes);
        head.insert(head.end(), first.begin(), first.end());
    }
    ReadMpeg4Vol(head.data(), head.size(), b.vol);
    b.packed = Mpeg4IsPacked(head.data(), head.size());
    return b;
}

bool ChunkAlone(const Bitstream& b, size_t i) {
    switch (b.codec) {
    case AV_CODEC_ID_MPEG4: return !b.vol.found || Mpeg4ChunkAlone(VopTypes(b, i, b.packed));
    case AV_CODEC_ID_CINEPAK: {
        const std::vector<uint8_t> data = ReadChunk(b.stream, i, kMostJudged);
        return CinepakChunkAlone(data.data(), data.size());
    }
    case AV_CODEC_ID_H264: {
        const std::vector<uint8_t> data = ReadChunk(b.stream, i, kMostJudged);
        return H264ChunkAlone(data.data(), data.size(), b.nalLengthBytes);
    }
    default: return true;
    }
}

// The picture each chunk shows, counted in the order shown: a reference
// (I, P, S) shows once the next one comes, a B-frame at once.  Empty when
// chunks show in their own order, or when a chunk is none of these.
std::vector<int32_t> Mpeg4ShownOrder(const Bitstream& b) {
    const size_t n = b.stream->index.offset.size();
    if (b.codec != AV_CODEC_ID_MPEG4 || !b.vol.found || b.vol.lowDelay || b.packed) return {};
    std::vector<int32_t> shown(n);
    int32_t next = 0;
    int64_t pending = -1;
    bool reordered = false;
    for (size_t i = 0; i < n; ++i) {
        const std::string types = VopTypes(b, i, false);
        const char type = types.empty() ? 'N' : types[0];
        if (type == 'N') return {};
        if (type == 'B') {
            reordered = reordered || pending >= 0;
            shown[i] = next++;
            continue;
        }
        if (pending >= 0) shown[size_t(pending)] = next++;
        pending = int64_t(i);
    }
    if (pending >= 0) shown[size_t(pending)] = next;
    if (!reordered) return {};
    return shown;
}

// H.264: libavcodec's parser reads each chunk's picture order count, which
// counts afresh from every IDR picture.
struct PictureCount {
    int64_t run = 0;
    int32_t count = 0;
    size_t chunk = 0;
};

// A chunk's first `bytes` bytes in `data`, with the parser's zeroed padding
// after them: read in place through the window, or at once when too long for it.
bool FillChunk(FileWindow& window, const AviStream* s, size_t i, size_t bytes, std::vector<uint8_t>& data) {
    data.resize(bytes + AV_INPUT_BUFFER_PADDING_SIZE);
    std::fill(data.begin() + ptrdiff_t(bytes), data.end(), 0);
    if (bytes > kFileWindowBytes) return ReadExact(s->file->fd, s->index.offset[i], data.data(), bytes);
    const uint8_t* at = window.At(s->index.offset[i], bytes);
    if (at) std::memcpy(data.data(), at, bytes);
    return at != nullptr;
}

size_t ChunkBytes(const AviStream* s, size_t i, size_t most) {
    return std::min<size_t>(s->index.size[i] & kChunkSizeMask, most);
}

// `data` holds `size` bytes and the padding after them.
bool ParsedCount(AVCodecParserContext* parser, AVCodecContext* ctx, const std::vector<uint8_t>& data, size_t size,
                 int32_t& count) {
    parser->pict_type = AV_PICTURE_TYPE_NONE;
    uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(parser, ctx, &out, &outSize, data.data(), int(size), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    count = parser->output_picture_number;
    return parser->pict_type != AV_PICTURE_TYPE_NONE && parser->picture_structure == AV_PICTURE_STRUCTURE_FRAME;
}

bool H264Counts(const Bitstream& b, AVCodecParserContext* parser, AVCodecContext* ctx, std::vector<PictureCount>& counts) {
    const AviStream* s = b.stream;
    const size_t n = s->index.offset.size();
    parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    if (s->format.size() > 40) {
        const size_t extra = s->format.size() - 40;
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!ctx->extradata) return false;
        memcpy(ctx->extradata, s->format.data() + 40, extra);
        ctx->extradata_size = int(extra);
    }
    counts.resize(n);
    FileWindow window(s->file);
    std::vector<uint8_t> data;
    int64_t run = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t bytes = ChunkBytes(s, i, i == 0 ? kMostJudged : kHeadBytes);
        if (bytes == 0 || !FillChunk(window, s, i, bytes, data)) return false;
        if (H264ChunkIsIdr(data.data(), bytes, b.nalLengthBytes)) ++run;
        int32_t count = 0;
        const size_t whole = ChunkBytes(s, i, kMostJudged);
        if (!ParsedCount(parser, ctx, data, bytes, count) &&
            (bytes == (s->index.size[i] & kChunkSizeMask) || !FillChunk(window, s, i, whole, data) ||
             !ParsedCount(parser, ctx, data, whole, count)))
            return false;
        counts[i] = {run, count, i};
    }
    return true;
}

std::vector<int32_t> H264ShownOrder(const Bitstream& b) {
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(nullptr);
    std::vector<PictureCount> counts;
    const bool parsed = parser && ctx && H264Counts(b, parser, ctx, counts);
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    const auto earlier = [](const PictureCount& x, const PictureCount& y) {
        return x.run != y.run ? x.run < y.run : x.count < y.count;
    };
    if (!parsed || std::is_sorted(counts.begin(), counts.end(), earlier)) return {};
    std::stable_sort(counts.begin(), counts.end(), earlier);
    std::vector<int32_t> shown(counts.size());
    for (size_t r = 0; r < counts.size(); ++r) shown[counts[r].chunk] = int32_t(r);
    return shown;
}

std::vector<int32_t> ShownOrder(const Bitstream& b) {
    return b.codec == AV_CODEC_ID_H264 ? H264ShownOrder(b) : Mpeg4ShownOrder(b);
}

// Positions E where chunks [0, E) do not show exactly pictures [0, E).
std::vector<bool> OpenEnds(const std::vector<int32_t>& shown) {
    std::vector<bool> open(shown.size() + 1, false);
    int32_t most = -1;
    for (size_t e = 1; e <= shown.size(); ++e) {
        most = std::max(most, shown[e - 1]);
        open[e] = most != int32_t(e - 1);
    }
    return open;
}

// A key frame's chunk c showing picture K: decoding may start there when the
// chunks before c show the pictures before c, and the chunks after it up to
// K are the B-frames shown before K (they belong to the GOP before).
bool StartsAt(const std::vector<int32_t>& shown, const std::vector<bool>& open, size_t c) {
    const size_t k = size_t(shown[c]);
    if (open[c] || k < c || k >= shown.size()) return false;
    for (size_t j = c + 1; j <= k; ++j)
        if (size_t(shown[j]) >= k) return false;
    return true;
}

void MarkKey(ChunkIndex& ix, size_t chunk, int32_t picture, bool reordered) {
    ix.size[chunk] |= kChunkKeyBit;
    ix.keys.push_back(picture);
    if (reordered) ix.keyChunks.push_back(int32_t(chunk));
}

} // namespace

void OrderPictures(AviStream* stream) {
    ChunkIndex& ix = stream->index;
    const Bitstream b = Describe(stream);
    const std::vector<int32_t> shown = ShownOrder(b);
    if (!shown.empty()) ix.openEnds = OpenEnds(shown);
    if (b.packed && b.vol.found && !b.vol.lowDelay) ix.packedTimeResolution = b.vol.timeResolution;
    const std::vector<int32_t> flagged = std::move(ix.keys);
    ix.keys.clear();
    for (const int32_t c : flagged) {
        ix.size[size_t(c)] &= kChunkSizeMask;
        if (c == 0) {
            MarkKey(ix, 0, 0, !shown.empty());
            continue;
        }
        if (!ChunkAlone(b, size_t(c)) || (!shown.empty() && !StartsAt(shown, ix.openEnds, size_t(c)))) continue;
        MarkKey(ix, size_t(c), shown.empty() ? c : shown[size_t(c)], !shown.empty());
    }
    if (ix.keys.empty() && !ix.size.empty()) MarkKey(ix, 0, 0, !shown.empty());
}

int64_t FileKeyChunk(const AviStream* stream, int64_t picture) {
    const ChunkIndex& ix = stream->index;
    if (ix.keyChunks.empty()) return picture;
    const auto it = std::lower_bound(ix.keys.begin(), ix.keys.end(), int32_t(picture));
    if (it == ix.keys.end() || *it != picture) return picture;
    return ix.keyChunks[size_t(it - ix.keys.begin())];
}

bool FileChunkIsKey(const AviStream* stream, int64_t chunk) {
    const ChunkIndex& ix = stream->index;
    const std::vector<int32_t>& chunks = ix.keyChunks.empty() ? ix.keys : ix.keyChunks;
    return std::binary_search(chunks.begin(), chunks.end(), int32_t(chunk));
}

bool FilePicturesEndAt(const AviStream* stream, int64_t pos) {
    const ChunkIndex& ix = stream->index;
    if (pos <= 0 || size_t(pos) >= ix.offset.size()) return true;
    if (!ix.openEnds.empty()) return !ix.openEnds[size_t(pos)];
    if (!ix.packedTimeResolution) return true;
    // A B-VOP in the last chunk is decoded only with the chunk after it.
    const std::vector<uint8_t> data = ReadChunk(stream, size_t(pos - 1), kMostJudged);
    const std::string types = Mpeg4VopTypes(data.data(), data.size(), ix.packedTimeResolution);
    return types.empty() || types.back() != 'B';
}
