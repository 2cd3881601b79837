// How near a lossy head comes to the pictures it was made from: a decoder of
// the new stream follows the encoder, and the pictures it gives back are
// compared with the ones the encoder was given, as the check after a save
// compares them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "platform/avi/codec.h"

namespace {

// Of the pictures kept for the encoder's delay only every second row is
// kept and compared: half the memory, and PSNR still follows the quality.
constexpr size_t kRowStep = 2;

struct Kept {
    int64_t frame;
    std::vector<uint8_t> pixels; // its kept rows
};

} // namespace

struct QualityCheck {
    VideoDecoder* decoder = nullptr;
    size_t bytes = 0; // of one picture's pixels
    size_t row = 0;   // bytes of one row
    int64_t every = 1;
    int64_t given = 0;
    int32_t sent = 0;
    std::deque<Kept> kept;
};

namespace {

uint64_t SquaredError(const uint8_t* a, const uint8_t* b, size_t pixels) {
    uint64_t sum = 0;
    for (size_t i = 0; i < pixels * 4; i += 4)
        for (size_t ch = 0; ch < 3; ++ch) {
            const int d = int(a[i + ch]) - int(b[i + ch]);
            sum += uint64_t(d * d);
        }
    return sum;
}

double Psnr(uint64_t sum, size_t pixels) {
    if (sum == 0) return INFINITY;
    return 10.0 * std::log10(255.0 * 255.0 * 3.0 * double(pixels) / double(sum));
}

// The kept rows against the same rows of a whole picture's pixels.
double KeptPsnr(const QualityCheck* q, const std::vector<uint8_t>& kept, const uint8_t* pixels) {
    uint64_t sum = 0;
    for (size_t at = 0, y = 0; at < kept.size(); at += q->row, y += kRowStep)
        sum += SquaredError(kept.data() + at, pixels + y * q->row, q->row / 4);
    return Psnr(sum, kept.size() / 4);
}

std::vector<uint8_t> KeptRows(const QualityCheck* q, const uint8_t* pixels) {
    std::vector<uint8_t> kept;
    kept.reserve(q->bytes / kRowStep + q->row);
    for (size_t at = 0; at < q->bytes; at += kRowStep * q->row) kept.insert(kept.end(), pixels + at, pixels + at + q->row);
    return kept;
}

// Compares the kept pictures the decoder has given back.
void Compare(QualityCheck* q, std::vector<FrameQuality>& out) {
    while (!q->kept.empty()) {
        const std::vector<uint8_t>* dib = nullptr;
        const PictureState s = VideoDecoderPicture(q->decoder, int32_t(q->kept.front().frame), dib);
        if (s == PictureState::NeedMore) return;
        const bool whole = s == PictureState::Ready && dib->size() >= 40 + q->bytes;
        // A picture that does not decode is as far from its source as can be.
        out.push_back({q->kept.front().frame, whole ? KeptPsnr(q, q->kept.front().pixels, dib->data() + 40) : 0.0});
        q->kept.pop_front();
    }
}

} // namespace

QualityCheck* QualityCheckOpen(const AviStreamInfo& info, const std::vector<uint8_t>& format, int32_t width,
                               int32_t height, int64_t compareEvery) {
    VideoDecoder* d = VideoDecoderOpen(info, format);
    if (!d) return nullptr;
    QualityCheck* q = new QualityCheck;
    q->decoder = d;
    q->row = size_t(width) * 4;
    q->bytes = q->row * size_t(height);
    q->every = std::max<int64_t>(compareEvery, 1);
    return q;
}

void QualityCheckGiven(QualityCheck* q, const uint8_t* pixels32) {
    if (q->given % q->every == 0) q->kept.push_back({q->given, KeptRows(q, pixels32)});
    q->given += 1;
}

void QualityCheckChunk(QualityCheck* q, const std::vector<uint8_t>& chunk, std::vector<FrameQuality>& out) {
    VideoDecoderSend(q->decoder, q->sent++, chunk.data(), chunk.size());
    Compare(q, out);
}

void QualityCheckDrain(QualityCheck* q, std::vector<FrameQuality>& out) {
    VideoDecoderDrain(q->decoder);
    Compare(q, out);
}

double QualityCheckAlone(QualityCheck* q, const std::vector<uint8_t>& chunk, const uint8_t* pixels32) {
    VideoDecoderFlush(q->decoder);
    const std::vector<uint8_t>* dib = nullptr;
    const bool sent = VideoDecoderSend(q->decoder, 0, chunk.data(), chunk.size());
    VideoDecoderDrain(q->decoder);
    const bool shown = sent && VideoDecoderPicture(q->decoder, 0, dib) == PictureState::Ready &&
                       dib->size() >= 40 + q->bytes;
    const double psnr = shown ? Psnr(SquaredError(dib->data() + 40, pixels32, q->bytes / 4), q->bytes / 4) : 0.0;
    // The stream's chunks start afresh.
    VideoDecoderFlush(q->decoder);
    q->sent = 0;
    return psnr;
}

void QualityCheckClose(QualityCheck* q) {
    if (!q) return;
    VideoDecoderClose(q->decoder);
    delete q;
}
