// Codec layer under the AVI library: libavcodec decoders and encoders chosen
// by FourCC, speaking in AVI terms (format blocks, chunk bytes, packed DIBs).
// Internal to platform/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/avi.h"

struct VideoDecoder;
struct VideoEncoder;
struct SoundDecoder;

// --- video decoding -------------------------------------------------------
// `format` is the stream's 'strf' block (a BITMAPINFOHEADER with any extra
// data).  nullptr when no decoder exists for the handler / compression FourCC.
VideoDecoder* VideoDecoderOpen(const AviStreamInfo& info, const std::vector<uint8_t>& format);
// Feeds one chunk (may be empty: a dropped frame repeats the previous picture)
// and converts the resulting picture to a 32-bit bottom-up DIB of the stream's
// size, written after a 40-byte header into `dib`.  False when the chunk did
// not decode.
bool VideoDecoderDecode(VideoDecoder* decoder, const uint8_t* chunk, size_t size, std::vector<uint8_t>& dib);
// Forget reference pictures before decoding from a key frame again.
void VideoDecoderFlush(VideoDecoder* decoder);
void VideoDecoderClose(VideoDecoder* decoder);

// --- video encoding -------------------------------------------------------
// An encoder whose chunks the source stream's own decoder (set up from
// `sourceFormat`) decodes as part of the same stream.  `outFormat` receives
// the format block to write for the new stream.  nullptr when no encoder.
VideoEncoder* VideoEncoderOpen(const AviStreamInfo& sourceInfo, const std::vector<uint8_t>& sourceFormat,
                               const AviCompressOptions& options, std::vector<uint8_t>& outFormat);
// Encodes one 32-bit bottom-up frame of the stream's size.  `chunk` may come
// back empty while the encoder buffers; `key` tells whether the chunk is a key frame.
bool VideoEncoderEncode(VideoEncoder* encoder, const uint8_t* pixels32, bool forceKey, std::vector<uint8_t>& chunk,
                        bool& key);
// Drains buffered frames, one chunk per call; false when none is left.
bool VideoEncoderFlush(VideoEncoder* encoder, std::vector<uint8_t>& chunk, bool& key);
void VideoEncoderClose(VideoEncoder* encoder);

// Encoders of this build for AVI FourCCs ("MJPG  Motion JPEG", ...).
std::vector<std::string> EncoderList();
