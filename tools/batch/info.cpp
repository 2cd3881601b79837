// `zelkamedit-batch info FILE`: what the AVI library reads from a file.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/avi.h"
#include "tools/batch/batch.h"
#include "tools/batch/json.h"

namespace {

// Takes the bytes from the lowest up and stops at the first zero byte, so 0x34363248 gives "H264"
// and code 0 gives an empty string.
std::string FourCCText(uint32_t code) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char c = char(code >> (8 * i));
        if (c == 0) break;
        s += c;
    }
    return s;
}

// Reads a little-endian number of up to four bytes. Bytes past the end of the block count as zero,
// so a short or empty format block gives smaller numbers or 0 instead of a read outside the
// vector. Bytes 80 07 00 00 at offset 4 give 0x0780, which is 1920.
uint32_t Field(const std::vector<uint8_t>& f, size_t at, size_t bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < bytes && at + i < f.size(); ++i) v |= uint32_t(f[at + i]) << (8 * i);
    return v;
}

// The offsets are those of BITMAPINFOHEADER: width at 4, height at 8, bit count at 14, compression
// at 16. Height is signed there, negative for top-down rows, so only its magnitude is printed.
void WriteVideo(JsonOut& j, AviStream* s, const std::vector<uint8_t>& f) {
    j.Field("width", Field(f, 4, 4));
    // In 64 bits: the magnitude of INT32_MIN does not fit 32.
    j.Field("height", std::abs(int64_t(int32_t(Field(f, 8, 4)))));
    j.Field("bit_count", Field(f, 14, 2));
    j.Field("compression", FourCCText(Field(f, 16, 4)));
    int32_t start = AVIStreamStart(s), length = AVIStreamLength(s);
    j.Key("key_frames");
    j.BeginArray();
    // Each search restarts one past the key frame just found, or it would find the same one
    // forever; a negative result ends the list.
    for (int32_t k = AVIStreamFindSample(s, start, FIND_NEXT_KEY); k >= 0; k = AVIStreamFindSample(s, k + 1, FIND_NEXT_KEY))
        j.Value(k);
    j.EndArray();
    j.Key("chunk_sizes");
    j.BeginArray();
    for (int32_t i = 0; i < length; ++i) {
        // Reset for each frame, so a read that leaves it alone prints 0 and not the size of the
        // frame before.
        int32_t bytes = 0;
        AVIStreamRead(s, start + i, 1, nullptr, 0, &bytes, nullptr);
        j.Value(bytes);
    }
    j.EndArray();
}

// The offsets are those of WAVEFORMATEX, from the format tag at 0 to the bits per sample at 14.
void WriteSound(JsonOut& j, AviStream* s, const std::vector<uint8_t>& f) {
    j.Field("format_tag", Field(f, 0, 2));
    j.Field("channels", Field(f, 2, 2));
    j.Field("samples_per_sec", Field(f, 4, 4));
    j.Field("avg_bytes_per_sec", Field(f, 8, 4));
    j.Field("block_align", Field(f, 12, 2));
    j.Field("bits_per_sample", Field(f, 14, 2));
    int32_t bytes = 0;
    AVIStreamRead(s, AVIStreamStart(s), AVIStreamLength(s), nullptr, 0, &bytes, nullptr);
    j.Field("bytes", bytes);
}

void WriteStream(JsonOut& j, AviStream* s) {
    AviStreamInfo info;
    AVIStreamInfo(s, &info);
    // Fetched once and handed on, since both format_size and the video or sound fields come from
    // it. A stream of another type gets just the common fields.
    std::vector<uint8_t> f = AviStreamFormatBlock(s, 0);
    j.BeginObject();
    j.Field("type", FourCCText(info.fccType));
    j.Field("handler", FourCCText(info.fccHandler));
    j.Field("rate", info.rate);
    j.Field("scale", info.scale);
    j.Field("start", info.start);
    j.Field("length", info.length);
    j.Field("sample_size", info.sampleSize);
    j.Field("suggested_buffer_size", info.suggestedBufferSize);
    j.Field("format_size", int64_t(f.size()));
    if (info.fccType == streamtypeVIDEO) WriteVideo(j, s, f);
    if (info.fccType == streamtypeAUDIO) WriteSound(j, s, f);
    j.EndObject();
}

} // namespace

int BatchInfo(const std::string& path) {
    AviFile* file = nullptr;
    if (AVIFileOpen(&file, path, OF_READ_SHARE_DENY_WRITE) != 0) {
        std::fprintf(stderr, "AVIFileOpen | open エラー\n");
        return 1;
    }
    AviFileInfo fi;
    if (AVIFileInfo(file, &fi) != 0) {
        std::fprintf(stderr, "AVIFileOpen | AVIFileInfo エラー\n");
        AVIFileRelease(file);
        return 1;
    }
    JsonOut j;
    j.BeginObject();
    j.Field("width", fi.width);
    j.Field("height", fi.height);
    j.Field("rate", fi.rate);
    j.Field("scale", fi.scale);
    j.Field("flags", fi.flags);
    j.Field("file_type", fi.fileType);
    j.Key("streams");
    j.BeginArray();
    AviStream* s = nullptr;
    // The number of streams is not asked for: the first index that yields no stream ends the loop.
    // Each stream is released before the next is fetched, and the file after them.
    for (int32_t i = 0; AVIFileGetStream(file, &s, 0, i) == 0; ++i) {
        WriteStream(j, s);
        AVIStreamRelease(s);
    }
    j.EndArray();
    j.EndObject();
    std::printf("%s\n", j.Text().c_str());
    AVIFileRelease(file);
    return 0;
}
