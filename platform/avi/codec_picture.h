// The codec layer's pictures in FFmpeg's terms, for the codec files of
// platform/avi alone: the decoder's own picture, its conversion to DIB
// pixels, and our encoders that take it as it is.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/avi/codec.h"

struct AVFrame;

// DecodedPicture (platform/avi/codec.h) is FFmpeg's frame under another name.
inline const AVFrame* FrameOfPicture(const DecodedPicture* picture) {
    return reinterpret_cast<const AVFrame*>(picture);
}
inline const DecodedPicture* PictureOfFrame(const AVFrame* frame) {
    return reinterpret_cast<const DecodedPicture*>(frame);
}

// The picture's colour matrix as the bitstream gave it: decoders copy any
// 8-bit code into the field, which is outside its enum's values.
int PictureColorspace(const AVFrame* frame);

// The decoder's own picture that the last Ready DIB was made from; valid
// until the next call on the decoder, nullptr when there is none (a packed
// RGB picture shown again after a chunk went in is no longer held: its
// pixels are the DIB's).
const AVFrame* VideoDecoderShownPicture(const VideoDecoder* decoder);

// --- pictures to DIBs -------------------------------------------------------
// Turns decoded pictures into the pixels of a 32-bit bottom-up DIB of one
// size, scaling pictures of another size.  One converter serves one thread.
struct DibConverter;
DibConverter* DibConverterOpen(int32_t width, int32_t height);
// Writes the converter's width x height pixels for `picture`; false when
// libswscale has no conversion for it.  `spread`: worker threads may share
// the work (no decoder threads keep the cores busy).  Pixels that the last
// call wrote must be left as they are: rows the picture shares with the one
// converted last may be left unwritten.
bool DibConvert(DibConverter* converter, const AVFrame* picture, uint8_t* pixels, bool spread);
// Whether the DIB's pixels give back every bit of `picture` (packed RGB the
// converter widens): the picture itself need not be kept once converted.
bool DibConvertKeepsAll(const DibConverter* converter, const AVFrame* picture);
// Whether the converter widens pictures like `picture` only where their rows
// differ from the last one, so that converting into the same pixels pays.
bool DibConvertComparesRows(const DibConverter* converter, const AVFrame* picture);
void DibConverterClose(DibConverter* converter);

// --- our own key-frame encoders ---------------------------------------------
// `picture`, the decoder's own, is encoded when its layout is the stream's;
// else the 32-bit bottom-up `pixels32`.
bool OwnEncoderEncode(OwnEncoder* encoder, const AVFrame* picture, const uint8_t* pixels32, std::vector<uint8_t>& chunk);
