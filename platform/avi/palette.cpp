// Palette changes of 8-bit video: '##pc' chunks between the frames.  A
// change is no frame; the palette in force at a frame is the format's with
// every change before it applied.
#include <algorithm>
#include <cstring>

#include "platform/avi/avi_internal.h"

namespace {

constexpr size_t kHeaderBytes = 40;
constexpr uint32_t kMostEntries = 256;

// Guards the arithmetic of the helpers below: once the header size is known to lie within the
// block, the subtraction in TableEntries can't wrap.
bool HasColourTable(const std::vector<uint8_t>& format) {
    return format.size() >= kHeaderBytes && Le16(format.data() + 14) <= 8 && Le32(format.data()) >= kHeaderBytes &&
           Le32(format.data()) <= format.size();
}

size_t TableStart(const std::vector<uint8_t>& format) { return Le32(format.data()); }

// Counts the whole entries present in the block, not the header's colour count: 40 header bytes
// and 64 more give 16.
size_t TableEntries(const std::vector<uint8_t>& format) {
    return std::min<size_t>((format.size() - TableStart(format)) / 4, kMostEntries);
}

// Colour i as RGBQUAD bytes (blue, green, red, 0); black past the table.
uint32_t Colour(const std::vector<uint8_t>& format, size_t i) {
    if (i >= TableEntries(format)) return 0;
    // The mask drops the fourth byte, so two entries that differ only there compare equal.
    return Le32(format.data() + TableStart(format) + 4 * i) & 0xFFFFFF;
}

// The change that brings the table of `from` to that of `to`: the run of entries that differ.
std::vector<uint8_t> ChangeBetween(const std::vector<uint8_t>& from, const std::vector<uint8_t>& to) {
    size_t entries = std::max(TableEntries(from), TableEntries(to));
    // Trimming works from both ends only, so equal entries inside the run are sent too. If just
    // entries 3 and 7 differ, lo is 3 and hi is 8: five entries, 24 bytes.
    size_t lo = 0, hi = entries;
    while (lo < hi && Colour(from, lo) == Colour(to, lo)) ++lo;
    while (hi > lo && Colour(from, hi - 1) == Colour(to, hi - 1)) --hi;
    if (lo == hi) return {};
    std::vector<uint8_t> change(4 + 4 * (hi - lo), 0);
    change[0] = uint8_t(lo);
    change[1] = uint8_t(hi - lo);  // 256 entries are written as 0
    for (size_t i = lo; i < hi; ++i) {
        uint32_t c = Colour(to, i);
        uint8_t* e = change.data() + 4 + 4 * (i - lo);
        // Colour holds red in bits 16 to 23, while a change stores red first; the fourth byte
        // stays 0.
        e[0] = uint8_t(c >> 16);
        e[1] = uint8_t(c >> 8);
        e[2] = uint8_t(c);
    }
    return change;
}

// The file stream and its frame that frame `pos` of `stream` shows.
const AviStream* FileFrame(const AviStream* stream, int64_t pos, int64_t& filePos) {
    filePos = pos;
    if (stream->kind == StreamKind::Edit) stream = EditSourceAt(stream, pos, filePos);
    return stream && stream->kind == StreamKind::File ? stream : nullptr;
}

// The file's own changes just before its frame `filePos`, when frame `pos`
// of `stream` follows `pos - 1` in that file as well.
bool FileChangesBefore(const AviStream* stream, int64_t pos, std::vector<uint8_t>& palette,
                       std::vector<std::vector<uint8_t>>& changes) {
    int64_t at = 0, before = 0;
    const AviStream* file = FileFrame(stream, pos, at);
    // Stepping by one in an edited stream may cross a cut. False leaves palette and changes
    // untouched, so the caller can compare whole tables instead.
    if (!file || FileFrame(stream, pos - 1, before) != file || before + 1 != at) return false;
    const std::vector<PaletteChange>& all = file->index.palettes;
    // The binary search relies on the changes being sorted by frame; several may share one frame
    // and are applied in stored order.
    auto c = std::lower_bound(all.begin(), all.end(), at, [](const PaletteChange& p, int64_t f) { return p.frame < f; });
    for (; c != all.end() && c->frame == at; ++c) {
        ApplyPaletteChange(palette, c->payload);
        changes.push_back(c->payload);
    }
    // True even when no change was found: the palette then simply stays in force.
    return true;
}

} // namespace

// Returns the bytes the change occupies, ignoring any after them, or 0 if it is malformed. First
// entry 250 with a count of 10 would reach 260 and is refused.
size_t PaletteChangeBytes(const uint8_t* payload, size_t size) {
    if (size < 4) return 0;
    const size_t entries = payload[1] ? payload[1] : kMostEntries;
    if (payload[0] + entries > kMostEntries || 4 + 4 * entries > size) return 0;
    return 4 + 4 * entries;
}

// Everything is checked before the first write, so false leaves the format as it was.
bool ApplyPaletteChange(std::vector<uint8_t>& format, const std::vector<uint8_t>& payload) {
    const size_t bytes = PaletteChangeBytes(payload.data(), payload.size());
    if (!bytes || !HasColourTable(format)) return false;
    const size_t first = payload[0];
    const size_t end = first + (bytes - 4) / 4;
    const size_t table = TableStart(format);
    // A table stored short grows to take the change; entries in the gap become black.
    if (format.size() < table + 4 * end) format.resize(table + 4 * end, 0);
    const uint32_t used = Le32(format.data() + 32);
    // A count of 0 stands for the full table of the bit depth and must stay 0. A count of 16 rises
    // to 20 when a change ends at entry 20.
    if (used != 0 && used < end) Put32(format.data() + 32, uint32_t(end));
    for (size_t i = first; i < end; ++i) {
        const uint8_t* e = payload.data() + 4 + 4 * (i - first);
        uint8_t* q = format.data() + table + 4 * i;
        q[0] = e[2];
        q[1] = e[1];
        q[2] = e[0];
        q[3] = 0;
    }
    return true;
}

bool StreamHasPaletteChanges(const AviStream* stream) {
    if (stream->kind == StreamKind::File) return !stream->index.palettes.empty();
    if (stream->kind != StreamKind::Edit) return false;
    return std::any_of(stream->pieces.begin(), stream->pieces.end(),
                       [](const EditPiece& p) { return StreamHasPaletteChanges(p.source); });
}

void StreamFormatAt(const AviStream* stream, int64_t pos, std::vector<uint8_t>& format) {
    int64_t at = 0;
    const AviStream* file = FileFrame(stream, pos, at);
    format = file ? file->format : stream->format;
    if (!file) return;
    for (const PaletteChange& c : file->index.palettes) {
        // A change numbered with this very frame comes before it and is included, as in
        // FileChangesBefore.
        if (c.frame > at) break;
        ApplyPaletteChange(format, c.payload);
    }
}

// Brings the caller's palette up to date and lists the changes that do so; an empty list means
// nothing to pass on. After a jump, backward ones included, one change made from the difference
// replaces the file's own.
void AviStreamPaletteChangesBefore(AviStream* stream, int32_t pos, bool follows, std::vector<uint8_t>& palette,
                                   std::vector<std::vector<uint8_t>>& changes) {
    changes.clear();
    if (!stream || !HasColourTable(palette)) return;
    const int64_t at = int64_t(pos) - int64_t(stream->info.start);
    if (follows && FileChangesBefore(stream, at, palette, changes)) return;
    std::vector<uint8_t> target;
    StreamFormatAt(stream, at, target);
    if (!HasColourTable(target)) return;
    std::vector<uint8_t> change = ChangeBetween(palette, target);
    if (change.empty()) return;
    ApplyPaletteChange(palette, change);
    changes.push_back(std::move(change));
}

int StreamWritePaletteChange(AviStream* stream, const uint8_t* format, size_t size) {
    const std::vector<uint8_t> next(format, format + size);
    const std::vector<uint8_t>& now = stream->format;
    // The first 32 bytes end just before the colour count, so that count may differ but size,
    // depth and compression may not. HasColourTable has already ensured 40 bytes on both sides.
    if (!HasColourTable(next) || !HasColourTable(now) || TableStart(next) != TableStart(now) ||
        memcmp(next.data(), now.data(), 32) != 0)
        return AVIERR_UNSUPPORTED;
    std::vector<uint8_t> change = ChangeBetween(now, next);
    if (change.empty()) return AVIERR_OK;
    const int err = WriterPaletteChange(stream->file->writer, stream->number, change);
    // The stored format advances only after a successful write, so the next difference is taken
    // from what the file really holds.
    if (err == AVIERR_OK) ApplyPaletteChange(stream->format, change);
    return err;
}
