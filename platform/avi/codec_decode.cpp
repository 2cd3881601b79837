// Video decoding on libavcodec: chunks of file frames in, 32-bit bottom-up
// DIBs out, with the decoder's reorder delay turned back into file positions.
#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include "platform/avi/avi_internal.h"
#include "platform/avi/codec.h"
#include "platform/avi/codec_picture.h"

namespace {

struct Picture {
    int32_t pos = 0;
    AVFrame* frame = nullptr;
    int slot = -1; // converted ahead into this slot
};

// While frame threads decode ahead, the pictures after the one shown are
// converted on worker threads of their own, each into the DIB of its slot:
// the caller then goes on feeding the decoder instead of converting.  One
// slot for the picture shown and one for each picture converted ahead.
constexpr size_t kConvertedAhead = 4;
constexpr size_t kSlots = kConvertedAhead + 1;
// Chunks fed past the frame asked last, at most, while converting ahead:
// frame threads hold one chunk each before a picture comes out.
constexpr int32_t kMostChunksAhead = 40;
// Chunks a serial decoder on its worker thread holds, ahead of the one asked:
// it decodes those while the caller converts.
constexpr size_t kSerialChunksAhead = 3;

struct Slot {
    DibConverter* converter = nullptr;
    std::vector<uint8_t> dib;
    bool taken = false;
    uint64_t ticket = 0;
    bool ok = false;
};

// Uncompressed DIB chunks are unpacked here; everything else goes to libavcodec.
struct RawLayout {
    AVPixelFormat pixFmt = AV_PIX_FMT_NONE;
    uint32_t bits = 0;
    size_t stride = 0;
    bool bottomUp = true;
};

// One chunk decoded on a worker thread.
struct PoolJob {
    uint64_t ticket = 0;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int result = 0;
    ~PoolJob() {
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
};

} // namespace

struct VideoDecoder {
    AVCodecContext* ctx = nullptr;      // the one in use: serial or parallel
    AVCodecContext* serial = nullptr;   // slice threads: holds back no more chunks than the codec needs
    AVCodecContext* parallel = nullptr; // frame threads, for long forward runs; opened on first use
    // Intra-only codecs that libavcodec decodes on one thread: whole chunks
    // on worker threads instead, one context each, for long forward runs.
    // Other codecs without frame threads: the serial context on one worker.
    WorkPool* pool = nullptr;
    std::vector<AVCodecContext*> poolContexts;
    std::deque<std::unique_ptr<PoolJob>> jobs; // in chunk order
    bool pooled = false;
    bool poolDrained = false;
    const AVCodec* codec = nullptr;
    bool intraOnly = false;             // every chunk holds a whole picture
    BitmapInfoHeader header;
    std::vector<uint8_t> extradata;
    RawLayout raw;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t palette[256] = {};
    int paletteSize = 0;
    bool paletteSent = false;
    AVPacket* packet = nullptr;
    std::deque<int32_t> fed;     // positions sent and not yet given a picture, rising
    std::deque<Picture> ready;   // pictures decoded for positions not yet asked
    Picture current;             // the latest picture at or before the last position asked
    const AVFrame* shown = nullptr; // what the last DIB was made from (current's or the next ready one)
    std::set<int32_t> failed;
    int32_t nextPos = INT32_MIN; // one past the last position sent
    bool drained = false;
    DibConverter* converter = nullptr;
    std::vector<uint8_t> dib;
    const AVFrame* converted = nullptr; // the picture whose pixels `dib` holds
    bool lettingGo = false;      // converted pictures are let go before the next chunk
    int32_t asked = INT32_MIN;   // the position asked last
    std::vector<Slot> slots;     // pictures converted ahead; empty until needed
    WorkPool* convertPool = nullptr;
};

namespace {

void ReleaseSlot(VideoDecoder* d, Picture& p) {
    if (p.slot < 0) return;
    Slot& s = d->slots[size_t(p.slot)];
    WorkPoolWait(d->convertPool, s.ticket);
    s.taken = false;
    p.slot = -1;
}

void DropPicture(VideoDecoder* d, Picture& p) {
    ReleaseSlot(d, p);
    if (p.frame == d->converted) d->converted = nullptr;
    av_frame_free(&p.frame);
    p.pos = 0;
}

void ClearQueues(VideoDecoder* d) {
    for (Picture& p : d->ready) DropPicture(d, p);
    d->ready.clear();
    d->fed.clear();
    d->failed.clear();
    DropPicture(d, d->current);
    d->shown = nullptr;
    d->drained = false;
    d->nextPos = INT32_MIN;
    d->asked = INT32_MIN;
}

void CloseSlots(VideoDecoder* d) {
    WorkPoolClose(d->convertPool);
    d->convertPool = nullptr;
    for (Slot& s : d->slots) DibConverterClose(s.converter);
    d->slots.clear();
}

bool OpenSlots(VideoDecoder* d) {
    if (!d->slots.empty()) return true;
    d->slots.resize(kSlots);
    for (Slot& s : d->slots) {
        s.converter = DibConverterOpen(d->width, d->height);
        if (!s.converter) {
            CloseSlots(d);
            return false;
        }
    }
    d->convertPool = WorkPoolOpen(int(kConvertedAhead));
    return true;
}

// Frame threads of an intra-only codec keep every core busy by themselves:
// conversions on other threads would only compete with them (Ut Video lost
// 15 %), and the caller converting each picture when asked overlaps with
// them.  Frame threads that wait on each other's pictures, and our own pool,
// which waits for the caller to collect, leave the room.
bool ConvertsAhead(const VideoDecoder* d) { return d->pooled || (d->ctx && d->ctx == d->parallel && !d->intraOnly); }

// Starts the conversion of a picture just decoded, when a slot is free.
// Pictures widened only where rows changed are converted when asked, into
// the one DIB that holds the picture before.
void ConvertAhead(VideoDecoder* d, Picture& p) {
    if (!ConvertsAhead(d) || DibConvertComparesRows(d->converter, p.frame) || !OpenSlots(d)) return;
    const auto free = std::find_if(d->slots.begin(), d->slots.end(), [](const Slot& s) { return !s.taken; });
    if (free == d->slots.end()) return;
    Slot* s = &*free;
    s->taken = true;
    s->ok = false;
    MakeDib32(d->width, d->height, s->dib);
    const AVFrame* f = p.frame;
    s->ticket = WorkPoolRun(d->convertPool, [s, f](int) { s->ok = DibConvert(s->converter, f, s->dib.data() + 40, false); });
    p.slot = int(free - d->slots.begin());
}

// libav* messages would only repeat, on standard error, what our results say.
void QuietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

int CodecIdForTag(uint32_t tag) {
    const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
    return int(av_codec_get_id(tables, tag));
}

bool RawLayoutFor(const BitmapInfoHeader& h, const std::vector<uint8_t>& format, RawLayout& raw) {
    raw.bits = h.bitCount;
    raw.bottomUp = h.height > 0;
    raw.stride = DibStride(h.width, h.bitCount);
    switch (h.bitCount) {
    case 32: raw.pixFmt = AV_PIX_FMT_BGR0; break;
    case 24: raw.pixFmt = AV_PIX_FMT_BGR24; break;
    case 16: raw.pixFmt = AV_PIX_FMT_RGB555LE; break;
    case 8:
    case 4:
    case 1: raw.pixFmt = AV_PIX_FMT_PAL8; break;
    default: return false;
    }
    if (h.compression != BI_BITFIELDS) return true;
    // The three colour masks follow the header.
    if (format.size() < size_t(h.size) + 12 || h.size < 40) return false;
    const uint8_t* m = format.data() + h.size;
    const uint32_t red = Le32(m);
    if (h.bitCount == 16) {
        if (red == 0xF800) raw.pixFmt = AV_PIX_FMT_RGB565LE;
        else if (red != 0x7C00) return false;
        return true;
    }
    return h.bitCount == 32 && red == 0xFF0000;
}

void ReadPalette(VideoDecoder* d, const BitmapInfoHeader& h, const std::vector<uint8_t>& format) {
    if (h.bitCount > 8 || h.size < 40) return;
    uint32_t count = h.clrUsed ? h.clrUsed : (1u << h.bitCount);
    count = std::min<uint32_t>(count, 256);
    if (format.size() < size_t(h.size)) return;
    count = std::min<uint32_t>(count, uint32_t((format.size() - h.size) / 4));
    const uint8_t* p = format.data() + h.size;
    for (uint32_t i = 0; i < count; ++i, p += 4)
        d->palette[i] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    d->paletteSize = int(count);
}

bool HasFrameThreads(const AVCodec* codec) { return codec->capabilities & AV_CODEC_CAP_FRAME_THREADS; }

bool IsIntraOnly(const AVCodec* codec) {
    const AVCodecDescriptor* desc = avcodec_descriptor_get(codec->id);
    return desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY);
}

// Packed RGB pictures are let go before the next chunk, so that a decoder
// that draws each picture over the one before does it in place (TSCC, RLE,
// MS Video 1, Cinepak, CamStudio): decoding ahead would hold the picture and
// make it copy the whole of it first, which costs more than the decoding.
// ZMBV makes each picture afresh from buffers of its own.
bool DrawsInPlace(const VideoDecoder* d) { return d->lettingGo && d->codec->id != AV_CODEC_ID_ZMBV; }

// Codecs that libavcodec decodes on one thread, each chunk leaning on the
// pictures before, and none held back: the serial context itself moves to a
// worker thread, taking chunks one after the other as they come.
bool DecodesOnWorker(const VideoDecoder* d) {
    return d->serial && !HasFrameThreads(d->codec) && !d->intraOnly &&
           !(d->codec->capabilities & AV_CODEC_CAP_DELAY) && !DrawsInPlace(d);
}

// Chunks the pool takes before the caller waits for the first picture.
size_t PoolDepth(const VideoDecoder* d) { return d->intraOnly ? d->poolContexts.size() : kSerialChunksAhead; }

// A decoder context for the stream (thread type 0: one thread only);
// nullptr when libavcodec refuses it.
AVCodecContext* OpenContext(const VideoDecoder* d, int threadType) {
    AVCodecContext* c = avcodec_alloc_context3(d->codec);
    if (!c) return nullptr;
    c->width = d->header.width;
    c->height = std::abs(d->header.height);
    c->codec_tag = d->header.compression;
    c->bits_per_coded_sample = d->header.bitCount;
    c->thread_count = threadType ? 0 : 1;
    c->thread_type = threadType;
    if (!d->extradata.empty()) {
        c->extradata = static_cast<uint8_t*>(av_mallocz(d->extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!c->extradata) {
            avcodec_free_context(&c);
            return nullptr;
        }
        memcpy(c->extradata, d->extradata.data(), d->extradata.size());
        c->extradata_size = int(d->extradata.size());
    }
    if (avcodec_open2(c, d->codec, nullptr) < 0) avcodec_free_context(&c);
    return c;
}

bool OpenLibavcodec(VideoDecoder* d, const AviStreamInfo& info, const BitmapInfoHeader& h,
                    const std::vector<uint8_t>& format) {
    const int id = VideoCodecIdFor(h.compression, info.fccHandler);
    d->codec = id ? avcodec_find_decoder(AVCodecID(id)) : nullptr;
    if (!d->codec) return false;
    d->header = h;
    d->intraOnly = IsIntraOnly(d->codec);
    if (format.size() > 40) d->extradata.assign(format.begin() + 40, format.end());
    d->ctx = d->serial = OpenContext(d, FF_THREAD_SLICE);
    return d->ctx != nullptr;
}

void DecodeAlone(AVCodecContext* c, PoolJob* job) {
    job->result = avcodec_send_packet(c, job->packet);
    if (job->result >= 0) job->result = avcodec_receive_frame(c, job->frame);
}

// avcodec_send_packet for the pool: a new job while a worker context is free.
int PoolSend(VideoDecoder* d, const AVPacket* pkt) {
    if (!pkt) {
        d->poolDrained = true;
        return 0;
    }
    if (d->jobs.size() >= PoolDepth(d)) return AVERROR(EAGAIN);
    auto job = std::make_unique<PoolJob>();
    job->packet = av_packet_clone(pkt);
    job->frame = av_frame_alloc();
    if (!job->packet || !job->frame) return AVERROR(ENOMEM);
    PoolJob* j = job.get();
    j->ticket = WorkPoolRun(d->pool, [d, j](int worker) {
        DecodeAlone(d->intraOnly ? d->poolContexts[size_t(worker)] : d->serial, j);
    });
    d->jobs.push_back(std::move(job));
    return 0;
}

// avcodec_receive_frame for the pool: pictures in chunk order; a chunk that
// made none is passed over, as a serial decoder would (its position then
// fails, see PassOver).
int PoolReceive(VideoDecoder* d, AVFrame* frame) {
    for (;;) {
        if (d->jobs.empty()) return d->poolDrained ? AVERROR_EOF : AVERROR(EAGAIN);
        PoolJob* j = d->jobs.front().get();
        if (!WorkPoolDone(d->pool, j->ticket)) {
            if (!d->poolDrained && d->jobs.size() < PoolDepth(d)) return AVERROR(EAGAIN);
            WorkPoolWait(d->pool, j->ticket);
        }
        const int r = j->result;
        if (r >= 0) av_frame_move_ref(frame, j->frame);
        d->jobs.pop_front();
        if (r != AVERROR(EAGAIN)) return r;
    }
}

void PoolFlush(VideoDecoder* d) {
    for (const auto& j : d->jobs) WorkPoolWait(d->pool, j->ticket);
    d->jobs.clear();
    for (AVCodecContext* c : d->poolContexts) avcodec_flush_buffers(c);
    d->pooled = false;
    d->poolDrained = false;
}

int Send(VideoDecoder* d, const AVPacket* pkt) { return d->pooled ? PoolSend(d, pkt) : avcodec_send_packet(d->ctx, pkt); }

int Receive(VideoDecoder* d, AVFrame* frame) {
    return d->pooled ? PoolReceive(d, frame) : avcodec_receive_frame(d->ctx, frame);
}

// A chunk that made no picture of its own: it shows the one before, as an
// empty chunk does; from a codec whose every chunk is a picture, it failed.
void PassOver(VideoDecoder* d) {
    if (d->intraOnly) d->failed.insert(d->fed.front());
    d->fed.pop_front();
}

void PassOverAll(VideoDecoder* d) {
    while (!d->fed.empty()) PassOver(d);
}

// A new picture from the decoder: which file frame it shows.  A decoder
// without reordering keeps the chunk order, so its timestamp names the frame
// and chunks before it made no picture of their own (they repeat the last
// one).  A reordering decoder gives pictures in display order: the next one
// belongs to the earliest frame still waiting.
bool AssignPosition(VideoDecoder* d, const AVFrame* frame, int32_t& pos) {
    if (d->fed.empty()) return false;
    const int64_t pts = frame->pts;
    // The pool's codecs keep the chunk order (and its worker may be using the serial context).
    const bool inOrder = d->pooled || (d->ctx && d->ctx->has_b_frames == 0);
    if (inOrder && std::find(d->fed.begin(), d->fed.end(), pts) != d->fed.end()) {
        while (d->fed.front() != pts) PassOver(d);
        pos = int32_t(pts);
    } else {
        pos = d->fed.front();
    }
    d->fed.pop_front();
    return true;
}

// Takes one picture out of the decoder.  AVERROR(EAGAIN) / AVERROR_EOF as libavcodec.
int Collect(VideoDecoder* d) {
    AVFrame* frame = av_frame_alloc();
    if (!frame) return AVERROR(ENOMEM);
    const int r = Receive(d, frame);
    int32_t pos = 0;
    if (r >= 0 && AssignPosition(d, frame, pos)) {
        d->ready.push_back({pos, frame});
        ConvertAhead(d, d->ready.back());
        return 0;
    }
    av_frame_free(&frame);
    if (r >= 0 || r == AVERROR(EAGAIN) || r == AVERROR_EOF) return r >= 0 ? 0 : r;
    // A failed picture belongs to the oldest chunk in flight.
    if (!d->fed.empty()) {
        d->failed.insert(d->fed.front());
        d->fed.pop_front();
    }
    return 0;
}

bool AttachPalette(VideoDecoder* d, AVPacket* pkt) {
    // Each worker context of the pool needs the palette for itself.
    if ((d->paletteSent && !(d->pooled && d->intraOnly)) || d->paletteSize == 0) return true;
    uint8_t* side = av_packet_new_side_data(pkt, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
    if (!side) return false;
    memset(side, 0, AVPALETTE_SIZE);
    memcpy(side, d->palette, size_t(d->paletteSize) * 4);
    d->paletteSent = true;
    return true;
}

// A frame-threaded decoder takes the packet and reports, with it, the failure
// of the oldest one in flight; a serial one reports on the packet itself.
bool RefusedByThreads(VideoDecoder* d, int32_t pos) {
    if (d->ctx != d->parallel || d->fed.empty()) return false;
    d->failed.insert(d->fed.front());
    d->fed.pop_front();
    d->fed.push_back(pos);
    return true;
}

// Screen codecs draw each picture over the one before; while we hold a
// reference to it the decoder copies the whole picture first.  A packed RGB
// picture lives on whole in the DIB, so it is let go before the next chunk:
// its empty frame still stands for it.
void LetGoOfConverted(VideoDecoder* d) {
    AVFrame* f = d->current.frame;
    if (!f || f != d->converted || !f->buf[0] || !DibConvertKeepsAll(d->converter, f)) return;
    av_frame_unref(f);
    d->lettingGo = true;
}

bool SendToCodec(VideoDecoder* d, int32_t pos, const uint8_t* chunk, size_t size) {
    LetGoOfConverted(d);
    av_packet_unref(d->packet);
    if (av_new_packet(d->packet, int(size)) < 0) return false;
    memcpy(d->packet->data, chunk, size);
    d->packet->pts = d->packet->dts = pos;
    if (!AttachPalette(d, d->packet)) return false;
    for (;;) {
        const int r = Send(d, d->packet);
        if (r >= 0) {
            d->fed.push_back(pos);
            // A picture the chunk let out starts converting now, not when asked.
            if (ConvertsAhead(d) && !d->slots.empty())
                while (!d->fed.empty() && Collect(d) == 0) continue;
            return true;
        }
        if (r != AVERROR(EAGAIN)) return RefusedByThreads(d, pos);
        if (Collect(d) == AVERROR(EAGAIN)) return false;
    }
}

// Expands 1- and 4-bit rows to one palette index per byte.
void ExpandIndices(const uint8_t* src, uint8_t* dst, int32_t width, uint32_t bits) {
    const uint32_t perByte = 8 / bits;
    const uint8_t mask = uint8_t((1u << bits) - 1);
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t shift = 8 - bits * (uint32_t(x) % perByte + 1);
        dst[x] = uint8_t((src[uint32_t(x) / perByte] >> shift) & mask);
    }
}

// Wraps an uncompressed chunk as a picture (rows top-down as libswscale wants them).
AVFrame* RawFrame(VideoDecoder* d, const uint8_t* chunk, size_t size) {
    const RawLayout& raw = d->raw;
    if (size < raw.stride * size_t(d->height)) return nullptr;
    AVFrame* f = av_frame_alloc();
    if (!f) return nullptr;
    f->format = raw.pixFmt;
    f->width = d->width;
    f->height = d->height;
    if (av_frame_get_buffer(f, 0) < 0) {
        av_frame_free(&f);
        return nullptr;
    }
    for (int32_t y = 0; y < d->height; ++y) {
        const uint8_t* src = chunk + raw.stride * size_t(raw.bottomUp ? d->height - 1 - y : y);
        uint8_t* dst = f->data[0] + size_t(f->linesize[0]) * size_t(y);
        if (raw.bits < 8) ExpandIndices(src, dst, d->width, raw.bits);
        else memcpy(dst, src, std::min(raw.stride, size_t(f->linesize[0])));
    }
    if (raw.pixFmt == AV_PIX_FMT_PAL8) memcpy(f->data[1], d->palette, sizeof d->palette);
    return f;
}

// A chunk that repeats the last picture leaves its DIB as it is: screen
// recordings are mostly such chunks.
bool ConvertToDib(VideoDecoder* d, const AVFrame* f) {
    MakeDib32(d->width, d->height, d->dib);
    if (f == d->converted) return true;
    d->converted = nullptr;
    if (!DibConvert(d->converter, f, d->dib.data() + 40, !VideoDecoderRunsAhead(d))) return false;
    d->converted = f;
    return true;
}

} // namespace

int VideoCodecIdFor(uint32_t compression, uint32_t handler) {
    // The format block describes the bitstream; the handler only names a
    // codec when the compression code is unknown.
    for (const uint32_t tag : {compression, handler}) {
        if (tag == 0) continue;
        const int id = CodecIdForTag(tag);
        if (id != AV_CODEC_ID_NONE && avcodec_find_decoder(AVCodecID(id))) return id;
    }
    return AV_CODEC_ID_NONE;
}

int VideoSourcePixelFormat(const AviStreamInfo& info, const std::vector<uint8_t>& format) {
    QuietLibraries();
    BitmapInfoHeader h;
    if (!ReadBitmapHeader(format, h)) return AV_PIX_FMT_NONE;
    VideoDecoder probe;
    int fmt = AV_PIX_FMT_NONE;
    if (h.compression != BI_RGB && h.compression != BI_BITFIELDS && OpenLibavcodec(&probe, info, h, format))
        fmt = probe.ctx->pix_fmt;
    avcodec_free_context(&probe.serial);
    return fmt;
}

VideoDecoder* VideoDecoderOpen(const AviStreamInfo& info, const std::vector<uint8_t>& format) {
    QuietLibraries();
    BitmapInfoHeader h;
    if (!ReadBitmapHeader(format, h)) return nullptr;
    VideoDecoder* d = new VideoDecoder;
    d->width = h.width;
    d->height = std::abs(h.height);
    ReadPalette(d, h, format);
    const bool raw = h.compression == BI_RGB || h.compression == BI_BITFIELDS;
    const bool ok = raw ? RawLayoutFor(h, format, d->raw) : OpenLibavcodec(d, info, h, format);
    d->packet = av_packet_alloc();
    d->converter = DibConverterOpen(d->width, d->height);
    if (!ok || !d->packet || !d->converter) {
        VideoDecoderClose(d);
        return nullptr;
    }
    return d;
}

bool VideoDecoderSend(VideoDecoder* d, int32_t pos, const uint8_t* chunk, size_t size) {
    d->nextPos = pos + 1;
    if (size == 0) return true;
    if (!d->ctx) {
        AVFrame* f = RawFrame(d, chunk, size);
        if (!f) {
            d->failed.insert(pos);
            return false;
        }
        d->ready.push_back({pos, f});
        return true;
    }
    if (size > size_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) || !SendToCodec(d, pos, chunk, size)) {
        d->failed.insert(pos);
        return false;
    }
    return true;
}

void VideoDecoderSetPalette(VideoDecoder* d, const std::vector<uint8_t>& format) {
    BitmapInfoHeader h;
    if (!ReadBitmapHeader(format, h)) return;
    ReadPalette(d, h, format);
    d->paletteSent = false;
}

void VideoDecoderSendLost(VideoDecoder* d, int32_t pos) {
    d->nextPos = pos + 1;
    d->failed.insert(pos);
}

void VideoDecoderDrain(VideoDecoder* d) {
    if (d->drained) return;
    d->drained = true;
    if (d->ctx) Send(d, nullptr);
}

PictureState Show(VideoDecoder* d, const Picture& p, const std::vector<uint8_t>*& dib) {
    if (p.slot >= 0) {
        Slot& s = d->slots[size_t(p.slot)];
        WorkPoolWait(d->convertPool, s.ticket);
        if (!s.ok) return PictureState::Failed;
        dib = &s.dib;
    } else {
        if (!ConvertToDib(d, p.frame)) return PictureState::Failed;
        dib = &d->dib;
    }
    d->shown = p.frame;
    return PictureState::Ready;
}

PictureState VideoDecoderPicture(VideoDecoder* d, int32_t pos, const std::vector<uint8_t>*& dib) {
    d->shown = nullptr;
    d->asked = pos;
    for (;;) {
        if (d->failed.count(pos)) return PictureState::Failed;
        while (!d->ready.empty() && d->ready.front().pos <= pos) {
            DropPicture(d, d->current);
            d->current = d->ready.front();
            d->ready.pop_front();
        }
        const bool sent = pos < d->nextPos || d->drained;
        const bool waiting = !d->fed.empty() && d->fed.front() <= pos;
        if (!sent || waiting) {
            if (!waiting) return PictureState::NeedMore;
        } else {
            // Empty chunks before the first picture show the picture that follows them.
            const Picture* p = d->current.frame ? &d->current : d->ready.empty() ? nullptr : &d->ready.front();
            if (p) return Show(d, *p, dib);
            if (d->fed.empty()) return d->drained ? PictureState::Failed : PictureState::NeedMore;
        }
        const int r = Collect(d);
        if (r == AVERROR_EOF) PassOverAll(d);
        else if (r == AVERROR(EAGAIN)) {
            if (!d->drained) return PictureState::NeedMore;
            PassOverAll(d);
        }
    }
}

const AVFrame* VideoDecoderShownPicture(const VideoDecoder* d) { return d->shown && d->shown->buf[0] ? d->shown : nullptr; }

void VideoDecoderFlush(VideoDecoder* d) {
    ClearQueues(d);
    // Until frame threads run ahead again, the slots' pixels would only hold memory.
    for (Slot& s : d->slots) std::vector<uint8_t>().swap(s.dib);
    PoolFlush(d);
    d->paletteSent = false;
    if (d->parallel) avcodec_flush_buffers(d->parallel);
    if (d->serial) avcodec_flush_buffers(d->serial);
    d->ctx = d->serial;
}

bool VideoDecoderRunsAhead(const VideoDecoder* d) { return d->pooled || (d->ctx && d->ctx == d->parallel); }

bool VideoDecoderWantsChunks(const VideoDecoder* d) {
    if (d->slots.empty() || !ConvertsAhead(d) || d->drained || d->ready.size() >= kConvertedAhead) return false;
    if (int64_t(d->nextPos) - d->asked > kMostChunksAhead) return false;
    return std::any_of(d->slots.begin(), d->slots.end(), [](const Slot& s) { return !s.taken; });
}

namespace {

// The frame-threaded context or the worker pool, opened on first use.
bool OpenRunAhead(VideoDecoder* d) {
    if (HasFrameThreads(d->codec)) {
        if (!d->parallel) d->parallel = OpenContext(d, FF_THREAD_FRAME);
        return d->parallel != nullptr;
    }
    if (d->pool) return true;
    if (DecodesOnWorker(d)) {
        d->pool = WorkPoolOpen(1);
        return true;
    }
    const int workers = int(std::clamp(std::thread::hardware_concurrency(), 2u, 16u));
    for (int i = 0; i < workers; ++i) {
        AVCodecContext* c = OpenContext(d, 0);
        if (!c) break;
        d->poolContexts.push_back(c);
    }
    if (int(d->poolContexts.size()) < workers) {
        for (AVCodecContext*& c : d->poolContexts) avcodec_free_context(&c);
        d->poolContexts.clear();
        return false;
    }
    d->pool = WorkPoolOpen(workers);
    return true;
}

} // namespace

bool VideoDecoderCanRunAhead(const VideoDecoder* d) {
    return d->serial && (HasFrameThreads(d->codec) || d->intraOnly || DecodesOnWorker(d));
}

bool VideoDecoderRunsAheadFromAnyChunk(const VideoDecoder* d) { return DecodesOnWorker(d); }

bool VideoDecoderRunAhead(VideoDecoder* d) {
    if (!VideoDecoderCanRunAhead(d) || d->drained) return false;
    if (VideoDecoderRunsAhead(d)) return true;
    if (!OpenRunAhead(d)) return false;
    // The serial context goes on where it is, with what it holds.
    if (DecodesOnWorker(d)) {
        d->pooled = true;
        return true;
    }
    // The pictures the serial decoder still holds belong to the chunks before this one.
    avcodec_send_packet(d->serial, nullptr);
    while (Collect(d) == 0) continue;
    PassOverAll(d);
    avcodec_flush_buffers(d->serial);
    if (d->pool) d->pooled = true;
    else d->ctx = d->parallel;
    d->paletteSent = false;
    return true;
}

void VideoDecoderClose(VideoDecoder* d) {
    if (!d) return;
    ClearQueues(d);
    PoolFlush(d);
    WorkPoolClose(d->pool);
    CloseSlots(d);
    for (AVCodecContext*& c : d->poolContexts) avcodec_free_context(&c);
    avcodec_free_context(&d->serial);
    avcodec_free_context(&d->parallel);
    av_packet_free(&d->packet);
    DibConverterClose(d->converter);
    delete d;
}
