// Codec layer under the AVI library: libavcodec decoders and encoders chosen
// by FourCC, speaking in AVI terms (format blocks, chunk bytes, packed DIBs).
// Internal to platform/.
//
// Threads: a decoder, an encoder or a converter is used by one thread at a
// time (its getter's, its save's).  What it hands to worker threads (whole
// chunks, pictures converted ahead, the bands of one picture) belongs to
// the job from WorkPoolRun until WorkPoolWait or WorkPoolDone has seen it
// finish; the pool's lock orders the two.  The converters of the whole
// process share one pool for their bands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/avi.h"

struct VideoDecoder;
struct VideoEncoder;
// The decoder's own picture, handed from a frame getter to an encoder as it
// is; only the codec layer looks into it (platform/avi/codec_picture.h).
struct DecodedPicture;

// --- format blocks ----------------------------------------------------------
struct BitmapInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0; // > 0: bottom-up rows
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;

// False when the block is shorter than a header or names an absurd size.
bool ReadBitmapHeader(const std::vector<uint8_t>& format, BitmapInfoHeader& header);
void WriteBitmapHeader(const BitmapInfoHeader& header, uint8_t* out40);
// Bytes per DIB row: rows are padded to whole 32-bit words.
size_t DibStride(int32_t width, uint32_t bits);
// A DIB of 8 bits or fewer: each colour of its table (0xRRGGBB) to the first
// entry that has it.  False when the format block holds no whole table.
bool PaletteIndexOf(const BitmapInfoHeader& header, const std::vector<uint8_t>& format,
                    std::map<uint32_t, uint8_t>& index);
// The entry of such a table nearest to 0xRRGGBB.
uint8_t NearestEntry(const std::map<uint32_t, uint8_t>& index, uint32_t rgb);
// The 40-byte header of a 32-bit bottom-up DIB, followed by room for its pixels.
void MakeDib32(int32_t width, int32_t height, std::vector<uint8_t>& dib);

// The MPEG-4 Part 2 VOL fields that frames after it depend on.
struct Mpeg4Vol {
    bool found = false;
    bool supported = false;  // a layout our encoder can write
    int lowDelay = 1;        // 0: B-frames may follow
    uint32_t timeResolution = 0;
    uint32_t fixedIncrement = 0; // 0 = no fixed rate
    bool interlaced = false;
    bool mpegQuant = false;
    bool customIntra = false;
    bool customInter = false;
    uint16_t intraMatrix[64] = {};
    uint16_t interMatrix[64] = {};
    bool quarterPel = false;
    bool dataPartitioned = false;
};
// Finds the first VOL header in `data`.
bool ReadMpeg4Vol(const uint8_t* data, size_t size, Mpeg4Vol& vol);
// The user data units (encoder identification) ahead of the first VOP.
std::vector<uint8_t> Mpeg4UserData(const uint8_t* data, size_t size);
// Puts `units` right after the chunk's VOL header, if it has one.
void Mpeg4InsertAfterVol(std::vector<uint8_t>& chunk, const std::vector<uint8_t>& units);
// The coding types of the chunk's VOPs in order: 'I', 'P', 'B', 'S', or 'N'
// for a VOP that is not coded (a placeholder).
std::string Mpeg4VopTypes(const uint8_t* data, size_t size, uint32_t timeResolution);
// Whether the encoder's signature says the stream packs a B-VOP into the
// chunk of the reference before it.
bool Mpeg4IsPacked(const uint8_t* data, size_t size);

// --- key frames that decode on their own --------------------------------------
// False only when the bitstream of a chunk flagged as a key frame says it
// leans on the pictures before it.  Cinepak: every strip a key strip with
// whole codebooks (its own or the strip's before) and no skipped blocks.
bool CinepakChunkAlone(const uint8_t* data, size_t size);
// H.264: slices of an IDR picture or a recovery point.  `lengthBytes`: the
// NAL length field of a stream without start codes (0: start codes).
bool H264ChunkAlone(const uint8_t* data, size_t size, size_t lengthBytes);
// Whether the chunk holds an IDR picture, which starts its picture order afresh.
bool H264ChunkIsIdr(const uint8_t* data, size_t size, size_t lengthBytes);
// MPEG-4 Part 2 (VOP types as Mpeg4VopTypes gives them): an I-VOP with no
// B-VOP packed after it, which would lean on the picture before the I-VOP.
bool Mpeg4ChunkAlone(const std::string& vopTypes);

// --- video decoding -------------------------------------------------------
// libavcodec's codec number for a stream (the compression code first, then
// the handler); 0 when no decoder knows either.
int VideoCodecIdFor(uint32_t compression, uint32_t handler);
// The pixel format (libavutil's number) that the stream's decoder announces
// from the format block alone; -1 when it tells only with the first frame.
int VideoSourcePixelFormat(const AviStreamInfo& info, const std::vector<uint8_t>& format);
// `format` is the stream's 'strf' block (a BITMAPINFOHEADER with any extra
// data).  nullptr when no decoder exists for the compression / handler FourCC.
VideoDecoder* VideoDecoderOpen(const AviStreamInfo& info, const std::vector<uint8_t>& format);
// Feeds the chunk of file frame `pos`; positions rise by one between flushes.
// An empty chunk is a dropped frame: it shows the previous picture.  False
// when the decoder refused the chunk (that frame fails, later ones go on).
// A chunk that makes no picture fails too when every chunk of the codec is
// a picture; otherwise it shows the previous one.
bool VideoDecoderSend(VideoDecoder* decoder, int32_t pos, const uint8_t* chunk, size_t size);
// 8-bit video: the colours of `format` (the stream's format block with a
// changed palette) for the chunks sent from now on.
void VideoDecoderSetPalette(VideoDecoder* decoder, const std::vector<uint8_t>& format);
// The chunk of `pos` could not be read: that frame fails.
void VideoDecoderSendLost(VideoDecoder* decoder, int32_t pos);
// No chunk follows: the decoder gives out the pictures it holds back.
void VideoDecoderDrain(VideoDecoder* decoder);

enum class PictureState { Ready, NeedMore, Failed };
// The picture of file frame `pos` (as ffmpeg shows frame `pos`, after the
// decoder's reorder delay) as a 32-bit bottom-up DIB: a 40-byte header and
// the pixels, held by the decoder until the next call on it.  NeedMore: feed
// further chunks (or drain) and ask again.  Positions are asked in rising
// order between flushes.
PictureState VideoDecoderPicture(VideoDecoder* decoder, int32_t pos, const std::vector<uint8_t>*& dib);
// Forget reference pictures before decoding from a key frame again.  The
// decoder goes back to holding no chunk longer than the codec needs, and
// gives back the pixels of pictures converted ahead.
void VideoDecoderFlush(VideoDecoder* decoder);
// For a long forward run: the chunk sent next must be a key frame.  From it
// on, frame threads (or, for intra-only codecs that libavcodec decodes on one
// thread, worker threads of our own) decode several chunks at once, so a
// picture comes out only after a few more chunks (ask with NeedMore as
// always); a flush ends the run.  False when the codec can do neither.
// Other codecs that libavcodec decodes on one thread go on decoding on a
// worker thread of their own, from any chunk, a few chunks ahead.
bool VideoDecoderRunAhead(VideoDecoder* decoder);
bool VideoDecoderCanRunAhead(const VideoDecoder* decoder);
bool VideoDecoderRunsAheadFromAnyChunk(const VideoDecoder* decoder);
bool VideoDecoderRunsAhead(const VideoDecoder* decoder);
// While it runs ahead, the decoder converts the pictures after the one asked
// last on worker threads before they are asked for: true while it has room
// for more of them, so that feeding the next chunk pays now.
bool VideoDecoderWantsChunks(const VideoDecoder* decoder);
void VideoDecoderClose(VideoDecoder* decoder);

// Chunks a frame getter handed to its decoder since it was opened (benchmarks).
uint64_t AviGetFrameChunksFed(const AviGetFrame* getter);
// Whether the getter's decoder runs ahead now (after a long forward run).
bool AviGetFrameRunsAhead(const AviGetFrame* getter);
// The decoder's own picture of the frame the getter handed out last, when
// `pixels32` (`bytes` long) are that frame's DIB pixels; else nullptr.
const DecodedPicture* AviGetFrameShownPicture(const AviGetFrame* getter, const uint8_t* pixels32, size_t bytes);

// --- worker threads ---------------------------------------------------------
// Jobs run on any of `workers` threads; a job learns which one runs it, so
// that it can use that worker's own state.  Closing finishes queued jobs.
struct WorkPool;
WorkPool* WorkPoolOpen(int workers);
uint64_t WorkPoolRun(WorkPool* pool, std::function<void(int worker)> job);
bool WorkPoolDone(WorkPool* pool, uint64_t ticket);
void WorkPoolWait(WorkPool* pool, uint64_t ticket);
void WorkPoolClose(WorkPool* pool);

// --- video encoding -------------------------------------------------------
// An encoder whose chunks the source stream's own decoder (set up from
// `sourceFormat`) decodes as part of the same stream.  `outFormat` receives
// the format block to write for the new stream.  nullptr when no encoder.
// `sourceFormat` may be empty: size and FourCC then come from `sourceInfo`.
// `options.state` may hold a key frame chunk of the source: codecs that carry
// their parameters in-band (MPEG-4 VOL) follow the ones found there.
VideoEncoder* VideoEncoderOpen(const AviStreamInfo& sourceInfo, const std::vector<uint8_t>& sourceFormat,
                               const AviCompressOptions& options, std::vector<uint8_t>& outFormat);
// Encodes one 32-bit bottom-up frame of the stream's size.  `chunk` may come
// back empty while the encoder buffers; `key` tells whether the chunk is a key frame.
// The decoder's own `picture` of that frame, when given and the encoder takes
// it as it is (pixel format, size, colour range and matrix), is encoded
// instead: a YUV picture then skips the round trip through RGB.
bool VideoEncoderEncodeFrom(VideoEncoder* encoder, const DecodedPicture* picture, const uint8_t* pixels32, bool forceKey,
                            std::vector<uint8_t>& chunk, bool& key);
// Drains buffered frames, one chunk per call; false when none is left.
bool VideoEncoderFlush(VideoEncoder* encoder, std::vector<uint8_t>& chunk, bool& key);
void VideoEncoderClose(VideoEncoder* encoder);

// How near a lossy encoder's chunks come to the pictures it was given: a
// decoder of the new stream (`format`) follows the encoder.  PSNR in dB
// over the colour channels of 32-bit bottom-up pixels of width x height.
struct QualityCheck;
struct FrameQuality {
    int64_t frame; // in the order the encoder was given them
    double psnr;   // 0 when the chunks did not decode to it
};
// Every `compareEvery`-th frame given is compared.
QualityCheck* QualityCheckOpen(const AviStreamInfo& info, const std::vector<uint8_t>& format, int32_t width,
                               int32_t height, int64_t compareEvery);
// The pixels of the next frame given to the encoder.
void QualityCheckGiven(QualityCheck* check, const uint8_t* pixels32);
// The next chunk the encoder gave out; `out` receives the frames compared since.
void QualityCheckChunk(QualityCheck* check, const std::vector<uint8_t>& chunk, std::vector<FrameQuality>& out);
// No chunk follows: the frames still kept are compared.
void QualityCheckDrain(QualityCheck* check, std::vector<FrameQuality>& out);
// A chunk that decodes alone, against its own picture; the stream followed
// so far is forgotten, and its chunks start afresh.
double QualityCheckAlone(QualityCheck* check, const std::vector<uint8_t>& chunk, const uint8_t* pixels32);
void QualityCheckClose(QualityCheck* check);

// Microsoft Video 1 coded so that its decoder gives the samples back
// exactly: `samples` are the picture as that decoder holds it, top-down rows
// of width x height 16-bit X1R5G5B5 values (bit 15 as the decoder left it)
// or 8-bit palette indices.  A key chunk codes every block; otherwise blocks
// the decoder holds already are skipped.  `freeTop`: the samples came as RGB,
// so bit 15 may come out either way.  A block no decoder made is coded as
// near as two colours per quadrant allow.
struct Msvideo1Coder;
Msvideo1Coder* Msvideo1CoderOpen(int32_t width, int32_t height, int bits);
void Msvideo1Code(Msvideo1Coder* coder, const uint16_t* samples, bool key, bool freeTop, std::vector<uint8_t>& chunk);
void Msvideo1CoderClose(Msvideo1Coder* coder);

// Cinepak key frames whose every quad is the 32-bit bottom-up picture's own
// pixels; false when the picture has a quad no Cinepak entry shows, or more
// entries than the decoder's strips hold.
struct CinepakCoder;
CinepakCoder* CinepakCoderOpen(int32_t width, int32_t height);
bool CinepakCodeExactly(CinepakCoder* coder, const uint8_t* pixels32, std::vector<uint8_t>& chunk);
void CinepakCoderClose(CinepakCoder* coder);

// Encoders of this build for AVI FourCCs ("MJPG Motion JPEG", ...).
std::vector<std::string> EncoderList();

// --- our own key-frame encoders ---------------------------------------------
// For screen codecs libavcodec only decodes: every chunk is a key frame that
// the codec's decoder gives back bit for bit.
struct OwnEncoder;
// nullptr when we have none for the codec (libavcodec's number) at this depth.
OwnEncoder* OwnEncoderOpen(int codecId, const BitmapInfoHeader& header, const std::vector<uint8_t>& format);
void OwnEncoderClose(OwnEncoder* encoder);
// Whether OwnEncoderOpen takes a stream of this codec and header.
bool OwnEncoderExists(int codecId, const BitmapInfoHeader& header);
// FourCC and description of each, for the compressor list.
std::vector<std::pair<uint32_t, const char*>> OwnEncoderNames();

// A bottom-up picture in a stream's own pixel layout (4, 8, 16, 24 or 32 bits).
struct PackedRows {
    const uint8_t* data;
    size_t stride;
    int32_t width;
    int32_t height;
    uint32_t bits;
};
// Microsoft RLE of every pixel, the lines from the bottom up, ending with the
// end-of-picture code.
void MsrleKeyFrame(const PackedRows& rows, std::vector<uint8_t>& out);
