// Frame getters: decode frame n of a video stream to a packed 32-bit DIB.
// Stepping forward costs one chunk; any other jump restarts the decoder at the
// key frame at or before n, except a skip forward within a GOP during
// playback.  A long forward run during playback hands the decoding to frame
// threads that work a few chunks ahead, and the next few pictures are fed in
// and converted before they are asked for.
#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/avi/codec.h"
#include "platform/avi/codec_picture.h"

namespace {

// Steps forward after which playback, not a look at a few frames, is assumed.
constexpr int32_t kStepsBeforeRunningAhead = 3;
// Chunks the hand-over to frame threads may decode again rather than wait
// for the next key frame: a short stall, once.
constexpr int32_t kMostChunksDecodedAgain = 32;

} // namespace

struct AviGetFrame {
    AviStream* stream = nullptr;
    VideoDecoder* decoder = nullptr;  // nullptr while the getter rests
    AviStreamInfo info;
    std::vector<uint8_t> format;      // the stream's own, the decoder is opened from
    int32_t start = 0;
    int32_t end = 0;            // one past the last frame
    int32_t next = 0;           // the frame whose chunk is fed next
    int32_t startKey = INT32_MIN; // the key frame decoding starts from, while its chunk is not yet fed
    int32_t last = INT32_MIN;   // the frame asked last
    bool lastOk = false;
    bool serialOnly = false;    // the frame threads could not be had
    bool playback = false;      // frames are asked at playback speed
    int32_t steps = 0;          // steps forward since the last jump, counted up to the hand-over
    std::vector<uint8_t> chunk;
    const std::vector<uint8_t>* dib = nullptr; // the decoder's, valid until the next call
    uint64_t chunksFed = 0;
    // 8-bit video: the palette the decoder holds, as a format block.
    std::vector<uint8_t> palette;
    std::vector<std::vector<uint8_t>> paletteChanges;
    int32_t paletteFor = INT32_MIN;  // the chunk fed last
};

namespace {

int32_t ChunkBytes(AviStream* stream, int32_t pos) {
    int32_t bytes = 0;
    if (AVIStreamRead(stream, pos, 1, nullptr, 0, &bytes, nullptr) != AVIERR_OK) return -1;
    return bytes;
}

// The key frame to decode from: an empty chunk flagged as key carries no
// picture, so the search goes back to a real one.
int32_t StartingKey(AviGetFrame* g, int32_t pos) {
    int32_t key = AVIStreamFindSample(g->stream, pos, FIND_PREV_KEY);
    while (key > g->start && ChunkBytes(g->stream, key) == 0) key = AVIStreamFindSample(g->stream, key - 1, FIND_PREV_KEY);
    return key < g->start ? g->start : key;
}

// The palette in force at the chunk: the format's with every change before it.
void FollowPalette(AviGetFrame* g, int32_t pos) {
    const bool follows = g->paletteFor != INT32_MIN && pos == g->paletteFor + 1;
    g->paletteFor = pos;
    AviStreamPaletteChangesBefore(g->stream, pos, follows, g->palette, g->paletteChanges);
    if (!g->paletteChanges.empty()) VideoDecoderSetPalette(g->decoder, g->palette);
}

void FeedNext(AviGetFrame* g) {
    const int32_t pos = g->next++;
    // Decoding starts with the key frame's own chunk; the B-frames stored
    // after it up to chunk pos belong to the GOP before and are left out.
    const int32_t chunk = pos == g->startKey ? AviStreamKeyChunk(g->stream, pos) : pos;
    g->startKey = INT32_MIN;
    ++g->chunksFed;
    FollowPalette(g, pos);
    const int32_t bytes = ChunkBytes(g->stream, chunk);
    if (bytes < 0) {
        VideoDecoderSendLost(g->decoder, pos);
        return;
    }
    g->chunk.resize(size_t(bytes));
    int32_t got = 0;
    if (bytes > 0 && (AVIStreamRead(g->stream, chunk, 1, g->chunk.data(), bytes, &got, nullptr) != AVIERR_OK ||
                      got != bytes)) {
        VideoDecoderSendLost(g->decoder, pos);
        return;
    }
    VideoDecoderSend(g->decoder, pos, g->chunk.data(), size_t(bytes));
}

void RestartAt(AviGetFrame* g, int32_t key) {
    VideoDecoderFlush(g->decoder);
    g->next = key;
    g->startKey = key;
}

void SeekTo(AviGetFrame* g, int32_t pos) {
    RestartAt(g, StartingKey(g, pos));
    g->steps = 0;
}

// Chunk pos starts a GOP of its own: no B-frames of the one before follow it.
bool StartsAfresh(AviGetFrame* g, int32_t pos) {
    return AVIStreamFindSample(g->stream, pos, FIND_KEY) == pos && AviStreamKeyChunk(g->stream, pos) == pos &&
           ChunkBytes(g->stream, pos) > 0;
}

// Playback has run forward a while: frame threads take over.  When the next
// chunk is a key frame the serial decoder hands over what it holds.  A little
// way into a GOP the step is taken as a jump, decoded again from its key
// frame by the frame threads; further in, the hand-over waits for the next
// key frame rather than stall.
void MaybeRunAhead(AviGetFrame* g, int32_t pos) {
    if (!g->playback || g->steps < kStepsBeforeRunningAhead || g->serialOnly || g->next >= g->end ||
        VideoDecoderRunsAhead(g->decoder))
        return;
    if (!VideoDecoderCanRunAhead(g->decoder)) {
        g->serialOnly = true;
        return;
    }
    if (!VideoDecoderRunsAheadFromAnyChunk(g->decoder) && !StartsAfresh(g, g->next)) {
        const int32_t key = StartingKey(g, pos);
        if (g->next - key > kMostChunksDecodedAgain) return;
        RestartAt(g, key);
    }
    g->serialOnly = !VideoDecoderRunAhead(g->decoder);
}

// Playback that skips frames (the picture keeps up with the sound) decodes
// on from the last frame when no key frame lies between: never more chunks
// than starting again from the key frame.
bool SkipsForwardInGop(AviGetFrame* g, int32_t pos) {
    return g->playback && g->lastOk && pos > g->last && StartingKey(g, pos) <= g->last;
}

// The chunks after the frame shown go in now, so that their pictures are
// converted while the caller uses this one.
void FeedAhead(AviGetFrame* g) {
    while (g->next < g->end && VideoDecoderWantsChunks(g->decoder)) FeedNext(g);
}

} // namespace

AviGetFrame* AVIStreamGetFrameOpen(AviStream* stream, int32_t) {
    AviStreamInfo info;
    if (!stream || AVIStreamInfo(stream, &info) != AVIERR_OK || info.fccType != streamtypeVIDEO) return nullptr;
    int32_t size = 0;
    if (AVIStreamReadFormat(stream, 0, nullptr, &size) != AVIERR_OK || size <= 0) return nullptr;
    std::vector<uint8_t> format(static_cast<size_t>(size));
    if (AVIStreamReadFormat(stream, 0, format.data(), &size) != AVIERR_OK) return nullptr;
    VideoDecoder* decoder = VideoDecoderOpen(info, format);
    if (!decoder) return nullptr;
    AviGetFrame* g = new AviGetFrame;
    g->stream = stream;
    g->decoder = decoder;
    g->info = info;
    g->start = AVIStreamStart(stream);
    g->end = int32_t(std::min<int64_t>(int64_t(g->start) + AVIStreamLength(stream), INT32_MAX));
    g->next = g->start;
    g->palette = format;
    g->format = std::move(format);
    return g;
}

void AviGetFrameRest(AviGetFrame* g) {
    if (!g || !g->decoder) return;
    VideoDecoderClose(g->decoder);
    g->decoder = nullptr;
    g->dib = nullptr;
    g->last = INT32_MIN;
    g->lastOk = false;
    g->serialOnly = false;
    g->palette = g->format;
    g->paletteFor = INT32_MIN;
}

const uint8_t* AVIStreamGetFrame(AviGetFrame* g, int32_t pos) {
    if (!g || pos < g->start || pos >= g->end) return nullptr;
    if (pos == g->last) return g->lastOk ? g->dib->data() : nullptr;
    if (!g->decoder && !(g->decoder = VideoDecoderOpen(g->info, g->format))) return nullptr;
    if (g->last == INT32_MIN || (pos != g->last + 1 && !SkipsForwardInGop(g, pos))) SeekTo(g, pos);
    else if (g->steps < kStepsBeforeRunningAhead) ++g->steps;
    g->last = pos;
    g->lastOk = false;
    for (;;) {
        const PictureState state = VideoDecoderPicture(g->decoder, pos, g->dib);
        if (state == PictureState::Ready) {
            g->lastOk = true;
            if (g->playback) FeedAhead(g);
            return g->dib->data();
        }
        if (state == PictureState::Failed) return nullptr;
        if (g->next >= g->end) {
            VideoDecoderDrain(g->decoder);
            continue;
        }
        MaybeRunAhead(g, pos);
        FeedNext(g);
    }
}

void AviGetFramePlayback(AviGetFrame* g, bool playing) {
    if (g) g->playback = playing;
}

void AVIStreamGetFrameClose(AviGetFrame* g) {
    if (!g) return;
    VideoDecoderClose(g->decoder);
    delete g;
}

uint64_t AviGetFrameChunksFed(const AviGetFrame* g) { return g ? g->chunksFed : 0; }

bool AviGetFrameRunsAhead(const AviGetFrame* g) { return g && g->decoder && VideoDecoderRunsAhead(g->decoder); }

namespace {

// The colour bytes of every pixel agree; the fourth byte is whatever the drawing left there.
bool SameColours(const uint8_t* a, const uint8_t* b, size_t bytes) {
    for (size_t i = 0; i < bytes; i += 4)
        if (memcmp(a + i, b + i, 3) != 0) return false;
    return true;
}

} // namespace

const DecodedPicture* AviGetFrameShownPicture(const AviGetFrame* g, const uint8_t* pixels32, size_t bytes) {
    if (!g || !g->decoder || !g->lastOk || !pixels32 || g->dib->size() != 40 + bytes) return nullptr;
    if (!SameColours(g->dib->data() + 40, pixels32, bytes)) return nullptr;
    return PictureOfFrame(VideoDecoderShownPicture(g->decoder));
}
