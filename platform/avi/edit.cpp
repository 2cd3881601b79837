// Editable streams: an edit list of pieces of other streams.  A cut moves
// pieces into a stream of their own; nothing is copied or decoded.
#include <algorithm>

#include "platform/avi/avi_internal.h"

namespace {

// Shows ranges of other streams as one continuous stream. A sample index is resolved by walking
// the pieces and summing their lengths, and reads and key frame searches then go to the source of
// the piece found. Cut and paste only rebuild the list. Each piece in a stream's list owns one
// reference to its source, which EditReleasePieces gives back. Indices here count from zero, while
// cut and paste take and return positions that include info.start.
struct PieceAt {
    size_t piece = 0;
    int64_t offset = 0;  // within the piece
    int64_t before = 0;  // samples of the pieces before it
};

// With pieces of 10 and 5 samples, index 12 gives piece 1, offset 2, before 10. An index past the
// end gives a piece equal to pieces.size(), so callers check that before using it.
PieceAt Locate(const AviStream* stream, int64_t index) {
    PieceAt at;
    for (; at.piece < stream->pieces.size(); ++at.piece) {
        int64_t len = stream->pieces[at.piece].length;
        if (index < at.before + len) break;
        at.before += len;
    }
    at.offset = index - at.before;
    return at;
}

// Copies the description only; the new stream starts with no pieces and takes no reference to
// `like`.
AviStream* NewEditStream(const AviStream* like) {
    AviStream* s = new AviStream;
    s->kind = StreamKind::Edit;
    s->info = like->info;
    s->format = like->format;
    s->unit = like->unit;
    return s;
}

// A key frame of the piece, searched in the piece's source; -1 when none lies inside the piece.
int64_t KeyInPiece(const EditPiece& p, int64_t offset, uint32_t flags) {
    // The source searches beyond the piece's bounds, so a hit outside them counts as none. For a
    // piece starting at 100 with 20 samples, a hit at 95 gives -1 and one at 107 gives 7.
    int64_t found = StreamFindIndex(p.source, p.start + offset, flags);
    if (found < p.start || found >= p.start + p.length) return -1;
    return found - p.start;
}

// The pieces that show samples [from, to) of `source`, without references of their own.
std::vector<EditPiece> PiecesOf(AviStream* source, int64_t from, int64_t to) {
    // An edit stream is replaced by the pieces beneath it, so later edits to it do not reach the
    // stream that takes them.
    if (source->kind != StreamKind::Edit) return {{source, from, to - from}};
    std::vector<EditPiece> out;
    int64_t before = 0;
    for (const EditPiece& p : source->pieces) {
        // The range is clamped to each piece in turn: [8, 12) over two pieces of 10 takes samples
        // 8 to 10 of the first and 0 to 2 of the second.
        int64_t a = std::clamp<int64_t>(from - before, 0, p.length);
        int64_t b = std::clamp<int64_t>(to - before, 0, p.length);
        before += p.length;
        if (b > a) out.push_back({p.source, p.start + a, b - a});
    }
    return out;
}

// The stream's pieces with `pasted` put in at sample `at`; a piece that
// holds `at` is split in two, the second part keeping its reference.
std::vector<EditPiece> WithPasted(const AviStream* stream, int64_t at, const std::vector<EditPiece>& pasted) {
    std::vector<EditPiece> out;
    bool placed = false;
    int64_t before = 0;
    for (const EditPiece& p : stream->pieces) {
        int64_t cut = at - before;
        before += p.length;
        // A position on a boundary passes over the piece that ends there and falls at the front of
        // the next one.
        if (placed || cut >= p.length) {
            out.push_back(p);
            continue;
        }
        // At a boundary cut is 0: there is no first part, and the piece keeps its one reference
        // whole.
        if (cut > 0) {
            out.push_back({p.source, p.start, cut});
            StreamAddRef(p.source);
        }
        out.insert(out.end(), pasted.begin(), pasted.end());
        out.push_back({p.source, p.start + cut, p.length - cut});
        placed = true;
    }
    // Reached when `at` is the end of the stream or the stream has no pieces.
    if (!placed) out.insert(out.end(), pasted.begin(), pasted.end());
    return out;
}

} // namespace

int64_t EditSampleCount(const AviStream* stream) {
    int64_t n = 0;
    for (const EditPiece& p : stream->pieces) n += p.length;
    return n;
}

int EditRead(AviStream* stream, int64_t first, int64_t count, uint8_t* buffer, int64_t bufferSize, int64_t& bytes,
             int64_t& samples) {
    bytes = 0;
    samples = 0;
    // Anything but sound is read one sample a call.
    if (!IsSoundStream(stream)) count = 1;
    PieceAt at = Locate(stream, first);
    for (size_t k = at.piece; k < stream->pieces.size() && samples < count; ++k) {
        const EditPiece& p = stream->pieces[k];
        int64_t offset = k == at.piece ? at.offset : 0;
        int64_t want = std::min(count - samples, p.length - offset);
        int64_t gotBytes = 0, gotSamples = 0;
        int err = StreamReadSamples(p.source, p.start + offset, want, buffer ? buffer + bytes : nullptr,
                                    bufferSize - bytes, gotBytes, gotSamples);
        // A buffer that fills up after earlier pieces gave samples is a success with fewer
        // samples; the error is returned only when nothing was read.
        if (err == AVIERR_BUFFERTOOSMALL && samples > 0) return AVIERR_OK;
        if (err != AVIERR_OK) return err;
        bytes += gotBytes;
        samples += gotSamples;
        // Going on to the next piece after a short read would leave a gap in the samples.
        if (gotSamples < want) break;
    }
    return AVIERR_OK;
}

int64_t EditFindSample(AviStream* stream, int64_t index, uint32_t flags) {
    int64_t count = EditSampleCount(stream);
    bool next = (flags & FIND_NEXT) != 0;
    // An index beyond the end the search heads for finds nothing; beyond the other end it is
    // clamped. With 10 samples, searching back from 15 starts at 9, and searching on from 10 gives
    // -1.
    if (count == 0 || (next && index >= count) || (!next && index < 0)) return -1;
    index = std::clamp<int64_t>(index, 0, count - 1);
    if (!(flags & FIND_KEY) || IsSoundStream(stream)) return index;
    PieceAt at = Locate(stream, index);
    if (next) {
        int64_t before = at.before;
        for (size_t k = at.piece; k < stream->pieces.size(); ++k) {
            const EditPiece& p = stream->pieces[k];
            int64_t found = KeyInPiece(p, k == at.piece ? at.offset : 0, FIND_NEXT_KEY);
            if (found >= 0) return before + found;
            before += p.length;
        }
        return -1;
    }
    int64_t before = at.before;
    // Counts down to piece 0 inclusive with an unsigned index; `before` is stepped back to the
    // start of each earlier piece, which is searched from its last sample.
    for (size_t k = at.piece + 1; k-- > 0;) {
        const EditPiece& p = stream->pieces[k];
        if (k != at.piece) before -= p.length;
        int64_t found = KeyInPiece(p, k == at.piece ? at.offset : p.length - 1, FIND_PREV_KEY);
        if (found >= 0) return before + found;
    }
    return -1;
}

// The stream returned is borrowed, with no reference added. On nullptr sourceIndex is left as it
// was.
AviStream* EditSourceAt(const AviStream* stream, int64_t index, int64_t& sourceIndex) {
    const PieceAt at = Locate(stream, index);
    if (index < 0 || at.piece >= stream->pieces.size()) return nullptr;
    const EditPiece& p = stream->pieces[at.piece];
    sourceIndex = p.start + at.offset;
    return p.source;
}

void EditReleasePieces(AviStream* stream) {
    for (EditPiece& p : stream->pieces) AVIStreamRelease(p.source);
    stream->pieces.clear();
}

int CreateEditableStream(AviStream** editable, AviStream* source) {
    if (!editable) return AVIERR_BADPARAM;
    *editable = nullptr;
    if (!source) return AVIERR_BADPARAM;
    AviStream* s = NewEditStream(source);
    AVIStreamInfo(source, &s->info);
    if (source->kind == StreamKind::Edit) {
        s->pieces = source->pieces;
    } else {
        s->pieces.push_back({source, 0, StreamSampleCount(source)});
    }
    // Both branches above fill in pieces without references; each takes its own here.
    for (EditPiece& p : s->pieces) StreamAddRef(p.source);
    *editable = s;
    return AVIERR_OK;
}

// Takes what describes the stream; its type, start and length stay the stream's own.
int EditStreamSetInfo(AviStream* stream, const AviStreamInfo* info) {
    if (!stream || !info || stream->kind != StreamKind::Edit) return AVIERR_BADPARAM;
    AviStreamInfo& to = stream->info;
    to.fccHandler = info->fccHandler;
    to.flags = info->flags;
    to.priority = info->priority;
    to.language = info->language;
    to.scale = info->scale;
    to.rate = info->rate;
    to.quality = info->quality;
    to.frame = info->frame;
    to.name = info->name;
    return AVIERR_OK;
}

int EditStreamCut(AviStream* stream, int32_t* start, int32_t* length, AviStream** removed) {
    if (removed) *removed = nullptr;
    if (!stream || !start || !length || stream->kind != StreamKind::Edit) return AVIERR_BADPARAM;
    int64_t count = EditSampleCount(stream);
    // The range is trimmed to the stream and the trimmed values are reported back: of 100 samples
    // starting at 0, a cut at 90 for 20 removes 10.
    int64_t from = std::clamp<int64_t>(int64_t(*start) - stream->info.start, 0, count);
    int64_t to = std::clamp<int64_t>(from + std::max(*length, 0), from, count);
    if (from >= to) return AVIERR_BADPARAM;
    AviStream* cut = NewEditStream(stream);
    cut->info.start = 0;
    std::vector<EditPiece> kept;
    int64_t before = 0;
    for (const EditPiece& p : stream->pieces) {
        // A piece of 10 cut from 3 to 7 gives a = 3 and b = 7: two kept parts around the removed
        // one. A piece outside the range has a equal to b and is kept whole.
        int64_t a = std::clamp<int64_t>(from - before, 0, p.length);
        int64_t b = std::clamp<int64_t>(to - before, 0, p.length);
        before += p.length;
        if (a > 0) kept.push_back({p.source, p.start, a});
        if (b > a) cut->pieces.push_back({p.source, p.start + a, b - a});
        if (b < p.length) kept.push_back({p.source, p.start + b, p.length - b});
        // The piece's reference passes to the first of its parts; further parts take their own.
        size_t parts = size_t(a > 0) + size_t(b > a) + size_t(b < p.length);
        for (size_t i = 1; i < parts; ++i) StreamAddRef(p.source);
    }
    stream->pieces = std::move(kept);
    *start = int32_t(from + stream->info.start);
    *length = int32_t(to - from);
    if (removed) {
        *removed = cut;
    } else {
        AVIStreamRelease(cut);
    }
    return AVIERR_OK;
}

int EditStreamPaste(AviStream* stream, int32_t* pos, int32_t* length, AviStream* source, int32_t sourceStart,
                    int32_t sourceLength) {
    if (length) *length = 0;
    if (!stream || !pos || !source || stream->kind != StreamKind::Edit) return AVIERR_BADPARAM;
    if (source->kind != StreamKind::File && source->kind != StreamKind::Edit) return AVIERR_UNSUPPORTED;
    if (source->info.fccType != stream->info.fccType || source->unit != stream->unit) return AVIERR_UNSUPPORTED;
    int64_t count = StreamSampleCount(source);
    int64_t from = std::clamp<int64_t>(int64_t(sourceStart) - source->info.start, 0, count);
    // A negative length means up to the end of the source.
    int64_t to = sourceLength < 0 ? count : std::clamp<int64_t>(from + sourceLength, from, count);
    if (from >= to) return AVIERR_BADPARAM;
    // The pasted pieces are collected and referenced before the stream's list is replaced, so a
    // stream can be pasted into itself.
    std::vector<EditPiece> pasted = PiecesOf(source, from, to);
    for (EditPiece& p : pasted) StreamAddRef(p.source);
    int64_t at = std::clamp<int64_t>(int64_t(*pos) - stream->info.start, 0, EditSampleCount(stream));
    stream->pieces = WithPasted(stream, at, pasted);
    *pos = int32_t(at + stream->info.start);
    if (length) *length = int32_t(to - from);
    return AVIERR_OK;
}
