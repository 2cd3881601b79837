// How much of a segment that starts off a key frame must be re-encoded, per
// codec.  One frame is enough where a delta frame depends on nothing but the
// picture before it and our key frame gives that picture back bit for bit;
// every other codec re-encodes up to the next key frame.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/avi/codec.h"

namespace {

struct HeadRule {
    int codecId;
    bool oneFrame;
};

const HeadRule kHeadRules[] = {
    // Inflate starts afresh with every frame; its runs draw over the last picture.
    {AV_CODEC_ID_TSCC, true},
    // Runs and skips draw over the last picture.
    {AV_CODEC_ID_MSRLE, true},
    // Every frame deflated on its own; a delta frame is added to the last picture.
    {AV_CODEC_ID_CSCD, true},
    // One deflate stream runs from a key frame to the next: a delta frame
    // cannot be inflated after any other key frame.
    {AV_CODEC_ID_ZMBV, false},
};

} // namespace

bool AviStreamOneFrameHead(AviStream* video) {
    AviStreamInfo info;
    int32_t size = 0;
    if (!video || AVIStreamInfo(video, &info) != 0 || AVIStreamReadFormat(video, 0, nullptr, &size) != 0 || size <= 0)
        return false;
    std::vector<uint8_t> format(size_t(size), 0);
    BitmapInfoHeader h;
    if (AVIStreamReadFormat(video, 0, format.data(), &size) != 0 || !ReadBitmapHeader(format, h)) return false;
    const int id = VideoCodecIdFor(h.compression, info.fccHandler);
    for (const HeadRule& r : kHeadRules)
        if (r.codecId == id) return r.oneFrame && OwnEncoderExists(id, h);
    return false;
}
