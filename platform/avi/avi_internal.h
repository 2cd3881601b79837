// Internal records of the AVI library: files, streams and their indexes.
// Shared by the reader, the writer, editable and compressed streams.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/avi.h"
#include "platform/bytes.h"

struct VideoEncoder;
struct AviWriter;

constexpr uint32_t ckidRIFF = FourCC('R', 'I', 'F', 'F');
constexpr uint32_t ckidLIST = FourCC('L', 'I', 'S', 'T');
constexpr uint32_t ckidJUNK = FourCC('J', 'U', 'N', 'K');
constexpr uint32_t ckidAVI = FourCC('A', 'V', 'I', ' ');
constexpr uint32_t ckidAVIX = FourCC('A', 'V', 'I', 'X');
constexpr uint32_t ckidWAVE = FourCC('W', 'A', 'V', 'E');
constexpr uint32_t ckidMOVI = FourCC('m', 'o', 'v', 'i');
constexpr uint32_t ckidREC = FourCC('r', 'e', 'c', ' ');
constexpr uint32_t ckidHDRL = FourCC('h', 'd', 'r', 'l');
constexpr uint32_t ckidSTRL = FourCC('s', 't', 'r', 'l');
constexpr uint32_t ckidODML = FourCC('o', 'd', 'm', 'l');
constexpr uint32_t ckidAVIH = FourCC('a', 'v', 'i', 'h');
constexpr uint32_t ckidSTRH = FourCC('s', 't', 'r', 'h');
constexpr uint32_t ckidSTRF = FourCC('s', 't', 'r', 'f');
constexpr uint32_t ckidSTRN = FourCC('s', 't', 'r', 'n');
constexpr uint32_t ckidINDX = FourCC('i', 'n', 'd', 'x');
constexpr uint32_t ckidIDX1 = FourCC('i', 'd', 'x', '1');
constexpr uint32_t ckidDMLH = FourCC('d', 'm', 'l', 'h');
constexpr uint32_t ckidFMT = FourCC('f', 'm', 't', ' ');
constexpr uint32_t ckidDATA = FourCC('d', 'a', 't', 'a');

constexpr uint32_t AVIF_HASINDEX = 0x10;
constexpr uint32_t AVIF_ISINTERLEAVED = 0x100;
constexpr uint32_t AVIIF_NOTIME = 0x100;  // idx1: the chunk takes no time (a palette change)

// Chunk sizes keep the key-frame mark in their top bit.
constexpr uint32_t kChunkKeyBit = 0x80000000u;
constexpr uint32_t kChunkSizeMask = 0x7FFFFFFFu;

// A palette change ('##pc' chunk): it takes effect from frame `frame` on.
struct PaletteChange {
    int32_t frame = 0;
    std::vector<uint8_t> payload;  // bFirstEntry, bNumEntries, wFlags, PALETTEENTRY r,g,b,flags
};

// Where the chunks of one source stream lie: parsed once at open.
struct ChunkIndex {
    std::vector<uint64_t> offset;   // file offset of each chunk's data
    std::vector<uint32_t> size;     // byte count | kChunkKeyBit
    std::vector<int32_t> keys;      // video: frames a decoder can start from, ascending
    std::vector<int32_t> keyChunks; // the chunk of each of them; empty when chunk N shows frame N
    std::vector<bool> openEnds;     // frames E where chunks [0, E) do not show frames [0, E); empty: none
    uint32_t packedTimeResolution = 0; // packed MPEG-4 B-frames: the VOL's time resolution; else 0
    std::vector<uint64_t> byteStart; // sound with a fixed sample size: bytes before chunk i (count + 1)
    std::vector<PaletteChange> palettes; // by rising frame
};

enum class StreamKind { File, Write, Edit, Compressed };

// A stretch of another stream that an editable stream shows.
struct EditPiece {
    AviStream* source = nullptr;
    int64_t start = 0;  // in the source's positions
    int64_t length = 0;
};

struct AviStream {
    StreamKind kind = StreamKind::File;
    std::atomic<uint32_t> refs{1};
    AviFile* file = nullptr;         // File and Write streams
    AviStreamInfo info;
    std::vector<uint8_t> format;
    uint32_t unit = 0;               // bytes per sample; 0 = one chunk per sample
    // File streams.
    ChunkIndex index;
    // Write streams: the stream's number in the file being written.
    int32_t number = 0;
    int64_t written = 0;             // samples written so far
    // Editable streams.
    std::vector<EditPiece> pieces;
    // Compressed streams: frames go through the encoder into `target`.
    AviStream* target = nullptr;
    VideoEncoder* encoder = nullptr;
    std::vector<uint8_t> inputFormat;
    AviGetFrame* pictureSource = nullptr; // see AviCompressedStreamTakeFrom
};

struct AviFile {
    std::atomic<uint32_t> refs{1};
    int fd = -1;
    uint64_t size = 0;
    AviFileInfo info;
    std::vector<AviStream*> streams;  // the streams that can be handed out
    AviWriter* writer = nullptr;      // set while the file is being written
    bool infoRefused = false;         // the headers name a frame size no codec makes
};

// Reader (reader.cpp): parses an AVI or WAV file into `file`.
int AviParseFile(AviFile* file);
bool ReadExact(int fd, uint64_t offset, void* dst, size_t count);

// A stretch of a file mapped for reading (file_window.cpp), moved on when a
// read passes it: long walks over chunks keep a few MiB resident.
constexpr uint64_t kFileWindowBytes = uint64_t(4) << 20;
class FileWindow {
public:
    explicit FileWindow(const AviFile* file);
    ~FileWindow();
    FileWindow(const FileWindow&) = delete;
    FileWindow& operator=(const FileWindow&) = delete;
    // Bytes [offset, offset + count) of the file, count at most
    // kFileWindowBytes; null past its end or when it cannot be mapped.
    const uint8_t* At(uint64_t offset, uint64_t count);

private:
    void Unmap();
    const AviFile* file_;
    uint8_t* view_ = nullptr;
    uint64_t start_ = 0;
    uint64_t length_ = 0;
};

// Checks made at open (header_checks.cpp): a stream start whose sum with the
// length passes 32 bits becomes 0; a hostile frame size refuses the file's information.
void CheckOpenedHeaders(AviFile* file);
// Frame sizes up to what a codec makes (both sides counted in 64 bits).
bool FrameSizeSound(int64_t width, int64_t height);
// Rows of a BITMAPINFOHEADER: the magnitude of its signed height.
int64_t BitmapRows(const uint8_t* header);

// Key frames and picture order of a file's video stream (picture_order.cpp),
// judged from the bitstream once its index is read.
void OrderPictures(AviStream* stream);
int64_t FileKeyChunk(const AviStream* stream, int64_t keyFrame);
bool FileChunkIsKey(const AviStream* stream, int64_t chunk);
bool FilePicturesEndAt(const AviStream* stream, int64_t pos);

// Sample arithmetic shared by every stream kind (stream.cpp).
bool IsSoundStream(const AviStream* stream);
int64_t StreamSampleCount(AviStream* stream);
// Positions counted from 0 (the stream's start subtracted).
// Whether the chunk at `index` is the chunk of a key frame.
bool StreamIsKey(AviStream* stream, int64_t index);
int64_t StreamFindIndex(AviStream* stream, int64_t index, uint32_t flags);
int StreamReadSamples(AviStream* stream, int64_t first, int64_t count, uint8_t* buffer, int64_t bufferSize,
                      int64_t& bytes, int64_t& samples);
void StreamAddRef(AviStream* stream);
uint32_t SampleUnit(const AviStreamInfo& info, const std::vector<uint8_t>& format);


// 'NNxx' chunk codes: the stream number of a chunk, -1 when the code is not one.
int32_t ChunkStreamNumber(uint32_t ckid);
uint32_t StreamChunkId(int32_t number, uint32_t fccType, bool compressedVideo);
// The '##pc' code of the stream whose chunks have code `ckid`.
inline uint32_t PaletteChunkId(uint32_t ckid) { return (ckid & 0xFFFF) | FourCC(0, 0, 'p', 'c'); }

// The strh / avih records as laid out in the file.
void StreamInfoFromStrh(const uint8_t* strh, AviStreamInfo& info);
void StrhFromStreamInfo(const AviStreamInfo& info, uint8_t* strh);

// Writer (writer.cpp): one AVI file being written, chunk by chunk.
// A chunk's bytes in the file: its header, its data padded to even.
inline uint64_t RiffChunkBytes(uint64_t size) { return 8 + size + (size & 1); }
AviWriter* WriterOpen(const std::string& path);
int32_t WriterAddStream(AviWriter* writer, const AviStreamInfo& info);
void WriterSetFormat(AviWriter* writer, int32_t stream, const std::vector<uint8_t>& format);
// The file gets the header of another (bytes up to its 'movi' code at
// moviPos) and one video stream, whose key chunks are marked '00db'.
// False, before any stream or chunk, when the header is not one to keep.
bool WriterKeepHeader(AviWriter* writer, const std::vector<uint8_t>& header, uint32_t moviPos);
// A chunk to come, for the plan: its stream, its bytes with its header and
// pad and those of the palette changes before it, and their count.
struct WriterUnit {
    uint16_t stream = 0;
    uint64_t bytes = 0;
    uint32_t palettes = 0;
};
// Sizes the OpenDML indexes and RIFFs for the chunks to come (before the
// first chunk); false when a kept header has no room for them.
bool WriterPlanRiffs(AviWriter* writer, const std::vector<WriterUnit>& units);
int WriterChunk(AviWriter* writer, int32_t stream, const uint8_t* data, uint32_t size, bool key);
// A '##pc' chunk of the stream, listed in 'idx1' as taking no time; it goes
// out in front of the next chunk.
int WriterPaletteChange(AviWriter* writer, int32_t stream, const std::vector<uint8_t>& payload);
// Bytes of a stream as they lie in its file.
struct FileSpan {
    int fd = -1;
    uint64_t offset = 0;
    uint64_t bytes = 0;
};
// A chunk whose `size` bytes are the spans in order, copied file to file.
// AVIERR_FILEREAD when a span cannot be read, AVIERR_FILEWRITE when the
// output fails; either may show at a later call, as copies go out in runs.
int WriterChunkFromFiles(AviWriter* writer, int32_t stream, const std::vector<FileSpan>& spans, uint32_t size,
                         bool key);
// Writes the headers and indexes, puts the file under its name and frees
// the writer; after a failure nothing of the file is left.  firstIndex
// receives the first RIFF's 'idx1' entries, fileBytes the file's length.
int WriterClose(AviWriter* writer, std::vector<AviIndexEntry>* firstIndex = nullptr, uint64_t* fileBytes = nullptr);
// Drops the file unnamed and frees the writer.
void WriterAbandon(AviWriter* writer);
// Where samples [first, first + count) of a stream (counted from 0) lie in
// files; false when some have no file behind them (save.cpp).
bool StreamFileSpans(AviStream* stream, int64_t first, int64_t count, std::vector<FileSpan>& spans);

// Palette changes (palette.cpp).
// Bytes a '##pc' payload must have; 0 when it is no valid change.
size_t PaletteChangeBytes(const uint8_t* payload, size_t size);
// Applies a change to the colour table of a BITMAPINFOHEADER format block.
bool ApplyPaletteChange(std::vector<uint8_t>& format, const std::vector<uint8_t>& payload);
// Whether frames of the stream may show with another palette than the format's.
bool StreamHasPaletteChanges(const AviStream* stream);
// The format block with the palette in force at frame `pos` (counted from 0).
void StreamFormatAt(const AviStream* stream, int64_t pos, std::vector<uint8_t>& format);
// A write stream's new format that differs from its own only in colours,
// written as a palette change; AVIERR_UNSUPPORTED for any other change.
int StreamWritePaletteChange(AviStream* stream, const uint8_t* format, size_t size);

// Editable streams (edit.cpp).
int64_t EditSampleCount(const AviStream* stream);
int EditRead(AviStream* stream, int64_t first, int64_t count, uint8_t* buffer, int64_t bufferSize, int64_t& bytes,
             int64_t& samples);
int64_t EditFindSample(AviStream* stream, int64_t pos, uint32_t flags);
// The source stream and its sample that sample `index` shows; nullptr outside the stream.
AviStream* EditSourceAt(const AviStream* stream, int64_t index, int64_t& sourceIndex);
void EditReleasePieces(AviStream* stream);

// Compressed streams (compress.cpp).
int CompressedSetFormat(AviStream* stream, const void* format, int32_t size);
int CompressedWrite(AviStream* stream, const void* buffer, int32_t size, uint32_t flags);
void CompressedFinish(AviStream* stream);
