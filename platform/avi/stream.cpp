// Files and streams: opening, information, reading, key-frame search and
// releases.  Every stream kind answers through the same routines.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/avi/avi_internal.h"

namespace {

// Opens AVI files for reading or writing and answers information, format, sample and key queries
// on their streams, whatever kind each stream is. The file object owns its stream objects, while
// every handle given out counts once on the stream and once on its file, so the last release of
// either sort tears the whole file down. Public calls take positions that begin at the stream's
// start value; they subtract it and pass a 0-based index to the helpers, which branch on the
// stream kind. Written data goes straight to the writer, and the written count then stands for the
// stream's length.
bool IsWriteMode(uint32_t mode) { return (mode & 0x1003) != 0; }

// Until the descriptor is stored in the file it must be closed here. After that a failed parse
// leaves it in place, and the caller's DestroyFile closes it together with any streams already
// made.
int OpenForReading(AviFile* file, const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return AVIERR_FILEOPEN;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return AVIERR_FILEOPEN;
    }
    file->fd = fd;
    file->size = uint64_t(st.st_size);
    return AviParseFile(file);
}

// Deletes the streams without looking at their counts. This holds because a stream handle also
// counts on the file, so none is left once the file's count reaches zero.
void DestroyFile(AviFile* file) {
    for (AviStream* s : file->streams) delete s;
    if (file->fd >= 0) close(file->fd);
    delete file;
}

// Chunk-per-sample streams: whole chunks, as many as the buffer holds.
int ReadChunks(AviStream* stream, int64_t first, int64_t count, uint8_t* buffer, int64_t bufferSize, int64_t& bytes,
               int64_t& samples) {
    const ChunkIndex& ix = stream->index;
    // A video read returns a single frame, however many were asked for.
    if (stream->info.fccType == streamtypeVIDEO) count = 1;
    bytes = 0;
    samples = 0;
    for (int64_t i = first; i < first + count; ++i) {
        // The size entry can carry a flag outside the mask, so it is not a byte count until
        // masked.
        uint32_t size = ix.size[size_t(i)] & kChunkSizeMask;
        // Stops in front of the first chunk that does not fit, and it is an error only when
        // nothing fitted. With chunks of 100, 200 and 300 bytes and room for 350, the result is
        // 300 bytes in 2 samples. Without a buffer the sizes are just added up.
        if (buffer && bytes + size > bufferSize) return samples ? AVIERR_OK : AVIERR_BUFFERTOOSMALL;
        if (buffer && size && !ReadExact(stream->file->fd, ix.offset[size_t(i)], buffer + bytes, size))
            return AVIERR_FILEREAD;
        bytes += size;
        ++samples;
    }
    return AVIERR_OK;
}

// Bytes at..at + count of the concatenated chunks, found through the index.
int ReadByteRange(AviStream* stream, uint64_t at, uint64_t count, uint8_t* out) {
    const ChunkIndex& ix = stream->index;
    const uint64_t end = at + count;
    // byteStart holds one more entry than there are chunks, the last being the total. The search
    // takes the last chunk starting at or before the wanted byte, which also steps over empty
    // chunks: with starts 0, 100, 100, 250, byte 100 gives chunk 2 and so does byte 120, with 20
    // bytes to skip.
    size_t i = size_t(std::upper_bound(ix.byteStart.begin(), ix.byteStart.end(), at) - ix.byteStart.begin()) - 1;
    for (; at < end && i < ix.offset.size(); ++i) {
        uint64_t skip = at - ix.byteStart[i];
        // Ends at the chunk's end or the range's end, whichever comes first; from the second chunk
        // on, skip is 0.
        uint64_t take = std::min<uint64_t>(ix.byteStart[i + 1] - at, end - at);
        if (take && !ReadExact(stream->file->fd, ix.offset[i] + skip, out, size_t(take))) return AVIERR_FILEREAD;
        out += take;
        at += take;
    }
    return AVIERR_OK;
}

// Fixed-size samples: a byte range over the concatenated chunks.
int ReadBytes(AviStream* stream, int64_t first, int64_t count, uint8_t* buffer, int64_t bufferSize, int64_t& bytes,
              int64_t& samples) {
    int64_t unit = stream->unit;
    // Cuts the request to whole blocks: a unit of 4 and room for 10 bytes gives 2 blocks, 8 bytes.
    // Room for less than one block leaves a count of 0, which is reported as a buffer too small.
    if (buffer && count * unit > bufferSize) count = bufferSize / unit;
    if (count == 0) return AVIERR_BUFFERTOOSMALL;
    bytes = count * unit;
    samples = count;
    // A size query ends here with the counts set and nothing read.
    if (!buffer) return AVIERR_OK;
    return ReadByteRange(stream, uint64_t(first * unit), uint64_t(bytes), buffer);
}

// `first` counts from 0.
int FileStreamRead(AviStream* stream, int64_t first, int64_t count, uint8_t* buffer, int64_t bufferSize,
                   int64_t& bytes, int64_t& samples) {
    // A non-zero unit means fixed-size samples, where an index counts blocks; otherwise an index
    // counts chunks.
    if (stream->unit) return ReadBytes(stream, first, count, buffer, bufferSize, bytes, samples);
    return ReadChunks(stream, first, count, buffer, bufferSize, bytes, samples);
}

// Returns a 0-based index or -1. A search without FIND_NEXT runs backwards, and a sample at the
// index itself counts as found in both directions.
int64_t FileFindSample(AviStream* stream, int64_t index, uint32_t flags) {
    int64_t count = StreamSampleCount(stream);
    bool next = (flags & FIND_NEXT) != 0;
    // Only an index beyond the end being searched towards fails; the other side is clamped. With
    // 10 samples, a backward search from 12 starts at 9 and a forward one from -3 starts at 0.
    if (count == 0 || (next && index >= count) || (!next && index < 0)) return -1;
    index = std::clamp<int64_t>(index, 0, count - 1);
    // Outside video each sample is as good as a key, so the clamped index is the answer.
    if (!(flags & FIND_KEY) || stream->info.fccType != streamtypeVIDEO) return index;
    const std::vector<int32_t>& keys = stream->index.keys;
    // Needs the key list in ascending order. With keys 0, 15 and 30, index 20 gives 30 forwards
    // and 15 backwards, while index 15 gives 15 both ways.
    if (next) {
        auto it = std::lower_bound(keys.begin(), keys.end(), index);
        return it == keys.end() ? -1 : *it;
    }
    auto it = std::upper_bound(keys.begin(), keys.end(), index);
    return it == keys.begin() ? -1 : *(it - 1);
}

// The caller owns the added reference and gives it back through AVIStreamRelease.
AviStream* NewHandle(AviStream* stream) {
    StreamAddRef(stream);
    return stream;
}

} // namespace

// The first character of a chunk code is its lowest byte, so '12wb' gives 12. Codes that do not
// begin with two digits give -1.
int32_t ChunkStreamNumber(uint32_t ckid) {
    uint8_t a = uint8_t(ckid), b = uint8_t(ckid >> 8);
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
}

// The reverse of ChunkStreamNumber for the two digits: stream 1 with compressed video becomes
// '01dc'. The number must lie in 0 to 99, or the characters are no longer digits.
uint32_t StreamChunkId(int32_t number, uint32_t fccType, bool compressedVideo) {
    uint32_t digits = uint32_t('0' + number / 10) | (uint32_t('0' + number % 10) << 8);
    if (fccType == streamtypeVIDEO) return digits | (compressedVideo ? FourCC(0, 0, 'd', 'c') : FourCC(0, 0, 'd', 'b'));
    if (fccType == streamtypeAUDIO) return digits | FourCC(0, 0, 'w', 'b');
    return digits | FourCC(0, 0, 't', 'x');
}

// Reads 56 little-endian bytes, which the caller must have checked are there. The name is not part
// of this block and stays as it was.
void StreamInfoFromStrh(const uint8_t* h, AviStreamInfo& info) {
    info.fccType = Le32(h);
    info.fccHandler = Le32(h + 4);
    info.flags = Le32(h + 8);
    info.priority = Le16(h + 12);
    info.language = Le16(h + 14);
    info.initialFrames = Le32(h + 16);
    info.scale = Le32(h + 20);
    info.rate = Le32(h + 24);
    info.start = Le32(h + 28);
    info.length = Le32(h + 32);
    info.suggestedBufferSize = Le32(h + 36);
    info.quality = Le32(h + 40);
    info.sampleSize = Le32(h + 44);
    // The rectangle is stored as signed 16-bit values; the cast keeps 0xFFFF as -1 instead of
    // 65535.
    info.frame.left = int16_t(Le16(h + 48));
    info.frame.top = int16_t(Le16(h + 50));
    info.frame.right = int16_t(Le16(h + 52));
    info.frame.bottom = int16_t(Le16(h + 54));
}

// Fills 56 bytes with the same offsets as StreamInfoFromStrh, so a change to one layout must be
// made in both. Rectangle edges keep only their low 16 bits.
void StrhFromStreamInfo(const AviStreamInfo& info, uint8_t* h) {
    Put32(h, info.fccType);
    Put32(h + 4, info.fccHandler);
    Put32(h + 8, info.flags);
    Put16(h + 12, info.priority);
    Put16(h + 14, info.language);
    Put32(h + 16, info.initialFrames);
    Put32(h + 20, info.scale);
    Put32(h + 24, info.rate);
    Put32(h + 28, info.start);
    Put32(h + 32, info.length);
    Put32(h + 36, info.suggestedBufferSize);
    Put32(h + 40, info.quality);
    Put32(h + 44, info.sampleSize);
    Put16(h + 48, uint16_t(info.frame.left));
    Put16(h + 50, uint16_t(info.frame.top));
    Put16(h + 52, uint16_t(info.frame.right));
    Put16(h + 54, uint16_t(info.frame.bottom));
}

// Sound is read in whole blocks (nBlockAlign); a sample size of 0 means one chunk per sample.
uint32_t SampleUnit(const AviStreamInfo& info, const std::vector<uint8_t>& format) {
    if (info.fccType != streamtypeAUDIO || info.sampleSize == 0) return 0;
    // The block size sits at bytes 12 and 13 of the sound format, hence the 14-byte minimum. A
    // shorter format or a stored 0 falls back to the header's sample size, so the result is never
    // 0 here and can be divided by.
    uint32_t align = format.size() >= 14 ? Le16(format.data() + 12) : 0;
    return align ? align : info.sampleSize;
}

bool IsSoundStream(const AviStream* stream) { return stream->info.fccType == streamtypeAUDIO; }

int64_t StreamSampleCount(AviStream* stream) {
    switch (stream->kind) {
    case StreamKind::File:
        // The last byteStart entry is the total of all chunks; a partial block at the end is not
        // counted, so 1002 bytes in blocks of 4 are 250 samples.
        if (stream->unit) return int64_t(stream->index.byteStart.back() / stream->unit);
        return int64_t(stream->index.offset.size());
    case StreamKind::Write: return stream->written;
    case StreamKind::Edit: return EditSampleCount(stream);
    // A compressed stream keeps no count of its own; what matters is what reached its target.
    case StreamKind::Compressed: return stream->target->written;
    }
    return 0;
}

bool StreamIsKey(AviStream* stream, int64_t index) {
    if (stream->kind == StreamKind::File && stream->info.fccType == streamtypeVIDEO) return FileChunkIsKey(stream, index);
    // An index is a key when the backward key search from it lands on itself, which also makes an
    // index out of range no key.
    if (stream->kind != StreamKind::Edit) return StreamFindIndex(stream, index, FIND_PREV_KEY) == index;
    int64_t at = 0;
    // An edited stream has no key list: the index is mapped to the source stream and its position
    // there, and the question is asked again of that source, which may itself be edited.
    AviStream* source = EditSourceAt(stream, index, at);
    return source && StreamIsKey(source, at);
}

// Every handle of a file-backed stream holds the file too.
void StreamAddRef(AviStream* stream) {
    stream->refs.fetch_add(1);
    if (stream->file) stream->file->refs.fetch_add(1);
}

int AVIFileOpen(AviFile** file, const std::string& path, uint32_t mode) {
    *file = nullptr;
    AviFile* f = new AviFile;
    if (IsWriteMode(mode)) {
        f->writer = WriterOpen(path);
        if (!f->writer) {
            delete f;
            return AVIERR_FILEOPEN;
        }
        *file = f;
        return AVIERR_OK;
    }
    int err = OpenForReading(f, path);
    if (err != AVIERR_OK) {
        // A failed parse may leave streams and an open descriptor behind, so a plain delete would
        // leak them.
        DestroyFile(f);
        return err;
    }
    *file = f;
    return AVIERR_OK;
}

int AVIFileInfo(AviFile* file, AviFileInfo* info) {
    if (!file || !info) return AVIERR_BADPARAM;
    if (file->infoRefused) return AVIERR_BADFORMAT;
    *info = file->info;
    return AVIERR_OK;
}

int AVIFileGetStream(AviFile* file, AviStream** stream, uint32_t fccType, int32_t index) {
    *stream = nullptr;
    if (!file || index < 0) return AVIERR_BADPARAM;
    for (AviStream* s : file->streams) {
        // The index counts only streams of the wanted type, and type 0 matches all. In a file with
        // video, sound, sound, asking for sound 1 passes the first sound stream and returns the
        // second.
        if (fccType != 0 && s->info.fccType != fccType) continue;
        if (index-- > 0) continue;
        *stream = NewHandle(s);
        return AVIERR_OK;
    }
    return AVIERR_NODATA;
}

int AVIFileCreateStream(AviFile* file, AviStream** stream, const AviStreamInfo* info) {
    *stream = nullptr;
    if (!file || !info || !file->writer) return AVIERR_BADPARAM;
    AviStream* s = new AviStream;
    // The file's own hold on the stream is not counted; NewHandle below brings the count to 1 for
    // the caller.
    s->refs = 0;
    s->kind = StreamKind::Write;
    s->file = file;
    s->info = *info;
    s->info.length = 0;
    s->number = WriterAddStream(file->writer, s->info);
    if (s->number < 0) {
        delete s;
        return AVIERR_UNSUPPORTED;
    }
    file->streams.push_back(s);
    *stream = NewHandle(s);
    return AVIERR_OK;
}

uint32_t AVIFileRelease(AviFile* file) {
    if (!file) return 0;
    // fetch_sub returns the count before the change, hence the further 1 taken off.
    uint32_t left = file->refs.fetch_sub(1) - 1;
    if (left > 0) return left;
    // Must come before DestroyFile, which frees the object holding the writer pointer.
    if (file->writer) WriterClose(file->writer);
    DestroyFile(file);
    return 0;
}

namespace {
std::string g_failOpenOf;
const AviStream* g_failInfoOf = nullptr;
} // namespace

void AviFailStreamOpenOf(const std::string& path) { g_failOpenOf = path; }
void AviFailStreamInfoOf(const AviStream* stream) { g_failInfoOf = stream; }

int AVIStreamOpenFromFile(AviStream** stream, const std::string& path, uint32_t fccType, int32_t index, uint32_t mode) {
    *stream = nullptr;
    if (!g_failOpenOf.empty() && path == g_failOpenOf) return AVIERR_FILEOPEN;
    AviFile* file = nullptr;
    int err = AVIFileOpen(&file, path, mode);
    if (err != AVIERR_OK) return err;
    err = AVIFileGetStream(file, stream, fccType, index);
    // Drops the reference from opening. On success the stream handle still holds the file, so it
    // closes with that handle; when no stream matched, this is the last reference and the file is
    // destroyed here.
    AVIFileRelease(file);
    return err;
}

int AVIStreamInfo(AviStream* stream, AviStreamInfo* info) {
    if (!stream || !info || stream == g_failInfoOf) return AVIERR_BADPARAM;
    *info = stream->info;
    // The header's length may differ from the indexed or written samples, so the counted value
    // replaces it.
    info->length = uint32_t(std::min<int64_t>(StreamSampleCount(stream), INT32_MAX));
    return AVIERR_OK;
}

int32_t AVIStreamStart(AviStream* stream) { return stream ? int32_t(stream->info.start) : -1; }

int32_t AVIStreamLength(AviStream* stream) {
    return stream ? int32_t(std::min<int64_t>(StreamSampleCount(stream), INT32_MAX)) : -1;
}

int AVIStreamReadFormat(AviStream* stream, int32_t pos, void* format, int32_t* size) {
    if (!stream || !size) return AVIERR_BADPARAM;
    // 8-bit video: the colours in force at `pos`.
    std::vector<uint8_t> at;
    if (StreamHasPaletteChanges(stream)) StreamFormatAt(stream, int64_t(pos) - int64_t(stream->info.start), at);
    const std::vector<uint8_t>& block = at.empty() ? stream->format : at;
    int32_t have = int32_t(block.size());
    if (!format) {
        *size = have;
        return AVIERR_OK;
    }
    int32_t n = std::min(have, *size);
    // A short buffer still gets as much as fits, and the full size is reported so that the caller
    // can try again: 16 bytes of room for a 40-byte format copies 16, sets 40 and returns
    // AVIERR_BUFFERTOOSMALL.
    if (n > 0) memcpy(format, block.data(), size_t(n));
    *size = have;
    return n < have ? AVIERR_BUFFERTOOSMALL : AVIERR_OK;
}

std::vector<uint8_t> AviStreamFormatBlock(AviStream* stream, int32_t pos) {
    int32_t size = 0;
    // The first call only asks for the size, the second fills a block of exactly that size.
    if (AVIStreamReadFormat(stream, pos, nullptr, &size) != AVIERR_OK || size <= 0) return {};
    std::vector<uint8_t> format(static_cast<size_t>(size));
    if (AVIStreamReadFormat(stream, pos, format.data(), &size) != AVIERR_OK) return {};
    return format;
}

int AVIStreamSetFormat(AviStream* stream, int32_t, const void* format, int32_t size) {
    if (!stream || !format || size <= 0) return AVIERR_BADPARAM;
    if (stream->kind == StreamKind::Compressed) return CompressedSetFormat(stream, format, size);
    const auto* p = static_cast<const uint8_t*>(format);
    // Once samples are written the format is fixed, and a further call is taken as a palette
    // change from here on.
    if (stream->kind == StreamKind::Write && stream->written > 0) return StreamWritePaletteChange(stream, p, size_t(size));
    if (stream->kind != StreamKind::Write) return AVIERR_UNSUPPORTED;
    stream->format.assign(p, p + size);
    // The unit depends on the block size in the format, so it has to follow each change;
    // AVIStreamWrite counts samples with it.
    stream->unit = SampleUnit(stream->info, stream->format);
    WriterSetFormat(stream->file->writer, stream->number, stream->format);
    return AVIERR_OK;
}

int AVIStreamRead(AviStream* stream, int32_t start, int32_t samples, void* buffer, int32_t bufferSize, int32_t* bytes,
                  int32_t* samplesRead) {
    if (bytes) *bytes = 0;
    if (samplesRead) *samplesRead = 0;
    if (!stream || samples <= 0 || (buffer && bufferSize < 0)) return AVIERR_BADPARAM;
    // The subtraction is done in 64 bits so that extreme positions cannot overflow. With a start
    // of 10, position 12 is index 2.
    int64_t first = int64_t(start) - int64_t(stream->info.start);
    int64_t count = StreamSampleCount(stream);
    if (first < 0 || first >= count) return AVIERR_NODATA;
    count = std::min<int64_t>(samples, count - first);
    int64_t gotBytes = 0, gotSamples = 0;
    int err = StreamReadSamples(stream, first, count, static_cast<uint8_t*>(buffer), bufferSize, gotBytes, gotSamples);
    if (err != AVIERR_OK) return err;
    // A size query has no buffer to bound it, so a long sound range can exceed what the 32-bit
    // result holds.
    if (gotBytes > INT32_MAX) return AVIERR_BUFFERTOOSMALL;
    if (bytes) *bytes = int32_t(gotBytes);
    if (samplesRead) *samplesRead = int32_t(gotSamples);
    return AVIERR_OK;
}

bool AviStreamReadChunk(AviStream* stream, int32_t pos, std::vector<uint8_t>& out) {
    out.clear();
    int32_t bytes = 0;
    if (pos < 0 || AVIStreamRead(stream, pos, 1, nullptr, 0, &bytes, nullptr) != AVIERR_OK || bytes < 0) return false;
    out.resize(size_t(bytes));
    // An empty chunk is a success with empty output, unlike a failed read, which returns false.
    if (bytes == 0) return true;
    if (AVIStreamRead(stream, pos, 1, out.data(), bytes, &bytes, nullptr) == AVIERR_OK && size_t(bytes) == out.size())
        return true;
    out.clear();
    return false;
}

uint64_t AviStreamByteCount(AviStream* stream) {
    if (!stream || stream->kind != StreamKind::File || !stream->unit) return 0;
    // Only whole blocks count, which keeps the range accepted by AviStreamReadBytes in step with
    // the samples.
    return uint64_t(StreamSampleCount(stream)) * stream->unit;
}

int AviStreamReadBytes(AviStream* stream, uint64_t offset, void* buffer, uint64_t count) {
    const uint64_t have = AviStreamByteCount(stream);
    // Compared by subtraction because offset + count could wrap. With 100 bytes, offset 90 and
    // count 20, 20 exceeds the 10 left and the call is refused.
    if (!buffer || offset > have || count > have - offset) return AVIERR_BADPARAM;
    return ReadByteRange(stream, offset, count, static_cast<uint8_t*>(buffer));
}

int AVIStreamWrite(AviStream* stream, int32_t, int32_t samples, const void* buffer, int32_t size, uint32_t flags,
                   int32_t* samplesWritten, int32_t* bytesWritten) {
    if (samplesWritten) *samplesWritten = 0;
    if (bytesWritten) *bytesWritten = 0;
    if (!stream || size < 0 || (size > 0 && !buffer)) return AVIERR_BADPARAM;
    if (stream->kind == StreamKind::Compressed) {
        int err = CompressedWrite(stream, buffer, size, flags);
        if (err == AVIERR_OK && samplesWritten) *samplesWritten = 1;
        if (err == AVIERR_OK && bytesWritten) *bytesWritten = size;
        return err;
    }
    if (stream->kind != StreamKind::Write) return AVIERR_UNSUPPORTED;
    // With fixed-size samples the count comes from the bytes and the caller's number is ignored:
    // 4096 bytes in blocks of 4 are 1024 samples.
    int64_t n = stream->unit ? size / stream->unit : std::max(samples, 1);
    bool key = IsSoundStream(stream) || (flags & AVIIF_KEYFRAME);
    int err = WriterChunk(stream->file->writer, stream->number, static_cast<const uint8_t*>(buffer), uint32_t(size), key);
    if (err != AVIERR_OK) return err;
    // Counted only after the writer took the chunk, since this number is the stream's length and
    // also decides when AVIStreamSetFormat stops replacing the format.
    stream->written += n;
    if (samplesWritten) *samplesWritten = int32_t(n);
    if (bytesWritten) *bytesWritten = size;
    return AVIERR_OK;
}

int64_t StreamFindIndex(AviStream* stream, int64_t index, uint32_t flags) {
    if (stream->kind == StreamKind::File) return FileFindSample(stream, index, flags);
    if (stream->kind == StreamKind::Edit) return EditFindSample(stream, index, flags);
    bool next = (flags & FIND_NEXT) != 0;
    int64_t count = StreamSampleCount(stream);
    // Written and compressed streams have no key search, so a sample in range is its own answer.
    // Unlike in FileFindSample, a negative index gives -1 even when searching forwards.
    if (index >= 0 && index < count) return index;
    return next || count == 0 || index < 0 ? -1 : count - 1;
}

int StreamReadSamples(AviStream* stream, int64_t first, int64_t count, uint8_t* buffer, int64_t bufferSize,
                      int64_t& bytes, int64_t& samples) {
    bytes = 0;
    samples = 0;
    if (stream->kind == StreamKind::File) return FileStreamRead(stream, first, count, buffer, bufferSize, bytes, samples);
    if (stream->kind == StreamKind::Edit) return EditRead(stream, first, count, buffer, bufferSize, bytes, samples);
    return AVIERR_UNSUPPORTED;
}

int32_t AVIStreamFindSample(AviStream* stream, int32_t pos, uint32_t flags) {
    if (!stream) return -1;
    int64_t found = StreamFindIndex(stream, int64_t(pos) - int64_t(stream->info.start), flags);
    if (found < 0) return -1;
    // The found index is moved back to the caller's numbering, the reverse of the subtraction
    // above.
    return int32_t(std::min<int64_t>(found + stream->info.start, INT32_MAX));
}

int32_t AviStreamKeyChunk(AviStream* stream, int32_t pos) {
    // Other kinds get their position back unchanged.
    if (!stream || stream->kind != StreamKind::File) return pos;
    return int32_t(FileKeyChunk(stream, int64_t(pos) - stream->info.start) + stream->info.start);
}

bool AviStreamChunkIsKey(AviStream* stream, int32_t pos) {
    return stream && StreamIsKey(stream, int64_t(pos) - stream->info.start);
}

bool AviStreamPicturesEndAt(AviStream* stream, int32_t pos) {
    // Answers true for a null stream and for kinds other than file streams, where no check is
    // made.
    return !stream || stream->kind != StreamKind::File || FilePicturesEndAt(stream, int64_t(pos) - stream->info.start);
}

uint32_t AVIStreamRelease(AviStream* stream) {
    if (!stream) return 0;
    uint32_t left = stream->refs.fetch_sub(1) - 1;
    // The file owns this stream object, so it is not deleted here even at zero. The handle's file
    // reference is given up instead, which may destroy the stream, so the count was taken
    // beforehand and the stream is not touched afterwards.
    if (stream->file) {
        AVIFileRelease(stream->file);
        return left;
    }
    if (left > 0) return left;
    switch (stream->kind) {
    case StreamKind::File:
    case StreamKind::Write: break;
    case StreamKind::Edit:
        EditReleasePieces(stream);
        delete stream;
        break;
    case StreamKind::Compressed:
        // Finishing comes first, while the handle on the target is still held; releasing that
        // handle may be what closes the target's file.
        CompressedFinish(stream);
        AVIStreamRelease(stream->target);
        delete stream;
        break;
    }
    return 0;
}
