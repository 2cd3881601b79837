// AVI files and streams: reading, frame decoding, writing, editable streams,
// compressed streams.  Our own RIFF/OpenDML code; codecs come from libavcodec.
//
// Results follow the program's conventions: 0 = success for the operations
// that return an error code, nullptr / -1 for "none".
//
// Threads: a file opened for reading and its streams do not change after
// the open (reads are positioned, the reference counts atomic), so several
// threads may read them and find samples in them at once, each through a
// frame getter of its own.  A getter, a file being written, an editable or
// a compressed stream is used by one thread at a time.  A file or stream is
// released only once no other thread reads it.  The decoder threads behind
// a getter are its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}
constexpr uint32_t streamtypeVIDEO = FourCC('v', 'i', 'd', 's');
constexpr uint32_t streamtypeAUDIO = FourCC('a', 'u', 'd', 's');

// Open modes.
constexpr uint32_t OF_READ_SHARE_DENY_WRITE = 0x0040;
constexpr uint32_t OF_WRITE_CREATE = 0x1001;

// Error codes (nonzero = failure).
constexpr int AVIERR_OK = 0;
constexpr int AVIERR_UNSUPPORTED = -2147205005;
constexpr int AVIERR_BADFORMAT = -2147205006;
constexpr int AVIERR_MEMORY = -2147205004;
constexpr int AVIERR_FILEREAD = -2147204994;
constexpr int AVIERR_FILEWRITE = -2147204993;
constexpr int AVIERR_FILEOPEN = -2147204992;
constexpr int AVIERR_BUFFERTOOSMALL = -2147204996;
constexpr int AVIERR_NODATA = -2147204991;
constexpr int AVIERR_BADPARAM = -2147204998;
constexpr int AVIERR_ERROR = -2147204988;
constexpr int AVIERR_USERABORT = -2147204922;

// AVIStreamFindSample flags.
constexpr uint32_t FIND_NEXT = 0x0001;
constexpr uint32_t FIND_PREV = 0x0004;
constexpr uint32_t FIND_KEY = 0x0010;
constexpr uint32_t FIND_NEXT_KEY = FIND_NEXT | FIND_KEY; // 0x11
constexpr uint32_t FIND_PREV_KEY = FIND_PREV | FIND_KEY; // 0x14

// AVIStreamWrite flags.
constexpr uint32_t AVIIF_KEYFRAME = 0x0010;

struct AviFile;
struct AviStream;
struct AviGetFrame;

struct AviFileInfo {
    uint32_t maxBytesPerSec = 0;
    uint32_t flags = 0;
    uint32_t caps = 0;
    uint32_t streams = 0;
    uint32_t suggestedBufferSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t length = 0;
    uint32_t editCount = 0;
    std::string fileType;
};

struct AviStreamInfo {
    uint32_t fccType = 0;
    uint32_t fccHandler = 0;
    uint32_t flags = 0;
    uint32_t caps = 0;
    uint16_t priority = 0;
    uint16_t language = 0;
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t initialFrames = 0;
    uint32_t suggestedBufferSize = 0;
    uint32_t quality = 0;
    uint32_t sampleSize = 0;
    Rect frame;
    uint32_t editCount = 0;
    uint32_t formatChangeCount = 0;
    std::string name;
};

struct AviCompressOptions {
    uint32_t fccType = 0;
    uint32_t fccHandler = 0;    // 0 = the source stream's own codec
    uint32_t keyFrameEvery = 0;
    uint32_t quality = 0;       // 0 = the codec's best
    uint32_t bytesPerSecond = 0;
    uint32_t flags = 0;
    std::vector<uint8_t> format;  // optional output format block
    std::vector<uint8_t> state;   // codec state, unused here
};

// Files.  Opening for reading never writes to the file.  A WAV file opens as
// a file with one sound stream.  A file opened for writing never replaces
// one that exists (AVIERR_FILEOPEN) and appears under its name only whole,
// when its last reference is released.
int AVIFileOpen(AviFile** file, const std::string& path, uint32_t mode);
int AVIFileInfo(AviFile* file, AviFileInfo* info);
// Stream `index` of the given type (0 = any type); returns nonzero and sets
// *stream to nullptr when there is none.  The stream holds a reference to the file.
int AVIFileGetStream(AviFile* file, AviStream** stream, uint32_t fccType, int32_t index);
int AVIFileCreateStream(AviFile* file, AviStream** stream, const AviStreamInfo* info);
uint32_t AVIFileRelease(AviFile* file); // remaining references

int AVIStreamOpenFromFile(AviStream** stream, const std::string& path, uint32_t fccType, int32_t index,
                          uint32_t mode);
int AVIStreamInfo(AviStream* stream, AviStreamInfo* info);
int32_t AVIStreamStart(AviStream* stream);
int32_t AVIStreamLength(AviStream* stream);
// With format == nullptr only *size is set to the size of the format block.
// An 8-bit video stream's block holds the colours in force at frame `pos`.
int AVIStreamReadFormat(AviStream* stream, int32_t pos, void* format, int32_t* size);
// The whole block at `pos`; empty when there is none or it cannot be read.
std::vector<uint8_t> AviStreamFormatBlock(AviStream* stream, int32_t pos);
// On a stream being written, once frames are written, a format that differs
// only in its colours is written as a palette change before the next frame.
int AVIStreamSetFormat(AviStream* stream, int32_t pos, const void* format, int32_t size);
// Video: one chunk per sample.  Sound: whole sample blocks.  With buffer ==
// nullptr, *bytes (and *samplesRead) tell what a read would give.
int AVIStreamRead(AviStream* stream, int32_t start, int32_t samples, void* buffer, int32_t bufferSize,
                  int32_t* bytes, int32_t* samplesRead);
// The one chunk (sample) at `pos` into `out`, an empty chunk as no bytes;
// false, with `out` empty, when it cannot be read.
bool AviStreamReadChunk(AviStream* stream, int32_t pos, std::vector<uint8_t>& out);
// Sound with a fixed sample size, counted in bytes (64-bit, past what a
// sample count of AVIStreamRead reaches): the byte count of a file's stream
// (0 for any other stream), and `count` bytes from byte `offset` read where
// they lie in the file.  AVIERR_BADPARAM for a range past the end.
uint64_t AviStreamByteCount(AviStream* stream);
int AviStreamReadBytes(AviStream* stream, uint64_t offset, void* buffer, uint64_t count);
int AVIStreamWrite(AviStream* stream, int32_t start, int32_t samples, const void* buffer, int32_t size,
                   uint32_t flags, int32_t* samplesWritten, int32_t* bytesWritten);
// FIND_KEY alone: returns pos when pos is a key frame, else the previous key frame.
// FIND_NEXT_KEY: first key frame at or after pos (the lossless writer tells a key
// frame by this equalling pos).  FIND_PREV_KEY: last key frame at or before pos.
// Every sample of a sound stream is a key.  -1 when there is none.
int32_t AVIStreamFindSample(AviStream* stream, int32_t pos, uint32_t flags);
// Frames count the pictures in the order they are shown.  Where B-frames are
// stored after the reference they precede (MPEG-4 Part 2, one VOP a chunk),
// key frame `pos` lies in an earlier chunk, followed up to chunk `pos` by the
// B-frames of the GOP before it: a copy that starts at the key frame takes
// that chunk and goes on with chunk pos + 1.  Elsewhere the chunk is pos.
int32_t AviStreamKeyChunk(AviStream* stream, int32_t pos);
// Whether chunk `pos` holds a key frame (the flag a copy of it gets).
bool AviStreamChunkIsKey(AviStream* stream, int32_t pos);
// Whether chunks before `pos` show exactly the frames before it, so that a
// copy of whole chunks may end there.
bool AviStreamPicturesEndAt(AviStream* stream, int32_t pos);
// How many chunks from aPos of video stream a equal, byte for byte, those
// from bPos of b (count when all do); -1 when either is no file's stream or
// a range passes its end.
int32_t AviStreamSameChunks(AviStream* a, int32_t aPos, AviStream* b, int32_t bPos, int32_t count);
uint32_t AVIStreamRelease(AviStream* stream); // remaining references
// Palette changes ('##pc' chunks) of 8-bit video for a copy made frame by
// frame.  `palette` is the copy's format block as it stands (the source's
// format at first); it is brought to frame `pos`, and `changes` receives
// the payloads to write just before that frame: the file's own when `pos`
// follows the frame copied before it in the same file (`follows`), else one
// change to the palette in force at `pos`, or none when nothing differs.
void AviStreamPaletteChangesBefore(AviStream* stream, int32_t pos, bool follows, std::vector<uint8_t>& palette,
                                   std::vector<std::vector<uint8_t>>& changes);

// Whether a segment of this video stream that starts off a key frame needs
// only its first frame re-encoded, the delta frames after it copied as they
// are; otherwise the re-encoding runs up to the next key frame.
bool AviStreamOneFrameHead(AviStream* video);

// Frame decoding to a packed DIB: a 40-byte BITMAPINFOHEADER (32 bits,
// bottom-up) followed by the pixels.  nullptr when no decoder handles the codec.
AviGetFrame* AVIStreamGetFrameOpen(AviStream* stream, int32_t mode);
// nullptr on failure; the memory stays valid until the next call on this getter.
const uint8_t* AVIStreamGetFrame(AviGetFrame* getter, int32_t pos);
void AVIStreamGetFrameClose(AviGetFrame* getter);
// The getter lets its decoder go (its memory with it) until a frame is asked
// again, which then starts afresh from a key frame; the last frame's memory
// goes too.
void AviGetFrameRest(AviGetFrame* getter);
// Playback asks frames one after the other at speed: the getter may then
// decode ahead on worker threads.  Without it a step forward decodes exactly
// one chunk, as the stepping buttons expect.
void AviGetFramePlayback(AviGetFrame* getter, bool playing);

// A stream whose written frames are compressed by the encoder of the
// options' (or the source's) codec.  Frames are written as 32-bit DIB pixels.
int AVIMakeCompressedStream(AviStream** compressed, AviStream* source, const AviCompressOptions* options);
// The frames written to `compressed` from now on come from `getter`: a frame
// whose pixels are the getter's last picture is encoded from the decoder's
// own picture when the encoder takes that as it is, which spares a YUV
// picture the round trip through RGB.  Other frames are encoded from their
// pixels.  The getter must stay open while frames are written; nullptr ends it.
int AviCompressedStreamTakeFrom(AviStream* compressed, AviGetFrame* getter);

// Whether a head that starts at frame `pos` of a video stream can be
// encoded: the stream's codec has an encoder here that takes the stream's
// format and writes frames its decoder reads before the ones copied after.
bool AVIStreamCanCompressAt(AviStream* stream, int32_t pos);

// Writes the streams into a new AVI file (a WAV source stream too).  options
// may be nullptr or hold nullptr entries: the stream is copied unchanged.
// The file appears under its name only whole, never over one that exists;
// after a failure nothing of it is left.
// progress, when given, hears of the chunks written so far out of all; its
// false stops the save (AVIERR_USERABORT, nothing left).
using AviSaveProgress = bool (*)(uint64_t done, uint64_t total);
int AVISaveV(const std::string& path, int32_t count, AviStream** streams, AviCompressOptions** options,
             AviSaveProgress progress = nullptr);
// Test seam: a new RIFF starts when the current one (its indexes counted)
// would pass this many bytes.
void AviSetRiffLimit(uint64_t bytes);

// An 'idx1' entry as it lies in the file.
struct AviIndexEntry {
    uint32_t ckid = 0;
    uint32_t flags = 0;
    uint32_t offset = 0; // of the chunk header, from the 'movi' code
    uint32_t length = 0;
};
// One frame of a copy: chunk `pos` of a video stream, of `bytes` bytes, with
// the palette changes to write in front of it.
struct AviFrameCopy {
    AviStream* stream = nullptr;
    int32_t pos = 0;
    uint32_t bytes = 0;
    bool key = false;
    std::vector<std::vector<uint8_t>> palettesBefore;
};
// Video frames copied unchanged into a new AVI file under the header of
// another: `header` holds that file's bytes up to its 'movi' code at
// `moviPos` (one video stream, 'avih' at 24, its 'strh' at 100).  The
// header's old OpenDML lists give way to the copy's own, the 'JUNK' filler
// shrinks so that 'movi' stays where it is, and the counts are set; key
// chunks are marked '00db', others '00dc', and the file ends on 16 bytes.
// AVIERR_BADFORMAT for a header not like that, AVIERR_UNSUPPORTED when it
// has no room for the indexes the copy needs, else as AVISaveV.  firstIndex
// receives the first RIFF's 'idx1' entries, fileBytes the file's length.
int AviCopyFramesUnder(const std::string& path, const std::vector<uint8_t>& header, uint32_t moviPos,
                       const std::vector<AviFrameCopy>& frames, AviSaveProgress progress,
                       std::vector<AviIndexEntry>& firstIndex, uint64_t& fileBytes);
// Test seams: AVIStreamOpenFromFile of `path`, and AVIStreamInfo of
// `stream`, fail as they would on a damaged file ("" and nullptr end it).
void AviFailStreamOpenOf(const std::string& path);
void AviFailStreamInfoOf(const AviStream* stream);

// Editable streams.
int CreateEditableStream(AviStream** editable, AviStream* source);
int EditStreamSetInfo(AviStream* stream, const AviStreamInfo* info);
// Removes *start .. *start + *length - 1 from the stream and returns it as a
// stream of its own; *start and *length may be adjusted to what was cut.
int EditStreamCut(AviStream* stream, int32_t* start, int32_t* length, AviStream** removed);
// Puts sourceLength samples of `source` (-1: up to its end) from sourceStart
// into the stream at *pos, as pieces of the source; nothing is copied.
// *pos receives where they went (at most the stream's end), *length how
// many went in.  The source must be a file or editable stream of the same type.
int EditStreamPaste(AviStream* stream, int32_t* pos, int32_t* length, AviStream* source, int32_t sourceStart,
                    int32_t sourceLength);

// The WAVEFORMATEX fields at the head of a sound stream's format block, the
// tag as stored; fields the block is too short for read 0.
struct WaveFormat;
WaveFormat WaveFormatOfBlock(const std::vector<uint8_t>& block);

// Sound conversion (what an audio compression manager does): the whole
// compressed sound of a stream, as read from the file, to 16-bit PCM at the
// source's own rate and channels.  `format` is the stream's WAVEFORMATEX (any
// tag); `pcmFormat` receives the 16-byte PCM format of the result.  On
// failure *noConverter tells whether no converter exists for the format.
bool SoundConvertToPcm(const std::vector<uint8_t>& format, const uint8_t* data, size_t size,
                       std::vector<uint8_t>& pcm, std::vector<uint8_t>& pcmFormat, bool* noConverter = nullptr);

// PCM (8-bit unsigned, 16-, 24- or 32-bit signed, interleaved) to 16-bit PCM
// at another rate and channel count.  A mono source goes to every output
// channel unchanged in level.  The result's length is what the resampler
// gives (about size / block × outRate / inRate samples).
bool SoundConvertPcm(uint32_t inRate, uint16_t inChannels, uint16_t inBits, const uint8_t* data, size_t size,
                     uint32_t outRate, uint16_t outChannels, std::vector<uint8_t>& out16);

// The encoders of this build for AVI FourCCs, for the compressor list.
std::vector<std::string> InstalledCompressors();
