// A recording of many hours made in a moment: 1 fps frames of 16x16 raw
// pixels and 16-bit stereo PCM, written as OpenDML with the sound chunks
// left sparse.  The first 8 bytes of each second's sound hold the second's
// number; the rest is silence, so the file takes little disk.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace long_recording {

constexpr uint32_t kSide = 16;
constexpr uint32_t kFrameBytes = kSide * kSide * 4;
// At the default rate a second takes 192000 bytes of sound, 1024 of picture and two 8-byte chunk
// headers, so 4000 seconds come to about 772 million bytes.
constexpr uint32_t kSecondsPerRiff = 4000;  // a RIFF stays under 1 GiB

// Appends the low n bytes of v, lowest first, as RIFF files store numbers.
inline void Put(std::vector<uint8_t>& b, uint32_t v, int n = 4) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void Put64(std::vector<uint8_t>& b, uint64_t v) {
    Put(b, uint32_t(v));
    Put(b, uint32_t(v >> 32));
}
// Reads exactly four characters, so a shorter code has to be padded, as in "AVI ".
inline void Tag(std::vector<uint8_t>& b, const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(t[i]));
}
// Overwrites four bytes that must already exist. It fills in sizes that are known only once the
// list is complete.
inline void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Filled in while a RIFF's body is written and read afterwards by SuperIndex, which needs the
// place and size of both indexes.
struct Riff {
    uint64_t start = 0;      // of its 'RIFF'
    uint64_t ixVideo = 0;    // of its 'ix00'
    uint64_t ixSound = 0;    // of its 'ix01'
    uint32_t ixVideoSize = 0, ixSoundSize = 0, seconds = 0;
};

// Builds the index of one stream in one RIFF. `data` holds absolute file positions of chunk
// contents, past their 8-byte headers, and `size` applies to each chunk alike.
inline std::vector<uint8_t> StdIndex(const char* code, const char* chunk, uint64_t base,
                                     const std::vector<uint64_t>& data, uint32_t size) {
    std::vector<uint8_t> b;
    Tag(b, code);
    // The size leaves out the code and itself: 24 bytes of fixed fields and 8 for each entry.
    Put(b, uint32_t(24 + 8 * data.size()));
    Put(b, 2, 2);
    b.push_back(0);
    b.push_back(1);
    Put(b, uint32_t(data.size()));
    Tag(b, chunk);
    Put64(b, base);
    Put(b, 0);
    for (uint64_t d : data) {
        // Offsets have only 32 bits, so they count from `base`, the start of the same RIFF's movi
        // list, and stay small however long the file is.
        Put(b, uint32_t(d - base));
        Put(b, size);
    }
    return b;
}

// Builds a stream's index of indexes. It has riffCount entries even when `riffs` is shorter, so
// its size is the same before and after the body is written.
inline std::vector<uint8_t> SuperIndex(const char* chunk, const std::vector<Riff>& riffs, bool sound,
                                       uint32_t riffCount, uint32_t samplesPerSecond) {
    std::vector<uint8_t> b;
    Tag(b, "indx");
    Put(b, 24 + 16 * riffCount);
    Put(b, 4, 2);
    b.push_back(0);
    b.push_back(0);
    Put(b, uint32_t(riffs.size()));
    Tag(b, chunk);
    Put(b, 0);
    Put(b, 0);
    Put(b, 0);
    for (uint32_t i = 0; i < riffCount; ++i) {
        // Entries not known yet are written as zeros to hold their place.
        const Riff r = i < riffs.size() ? riffs[i] : Riff{};
        Put64(b, sound ? r.ixSound : r.ixVideo);
        Put(b, sound ? r.ixSoundSize : r.ixVideoSize);
        // Durations are in the stream's own units: samples for sound, frames for video, which at 1
        // fps equal seconds.
        Put(b, sound ? r.seconds * samplesPerSecond : r.seconds);
    }
    return b;
}

// Returns the header list that follows the first 12 bytes of the file. Its length depends on
// riffCount and not on how many riffs are filled in, which MakeLongRecording relies on.
inline std::vector<uint8_t> Headers(uint32_t seconds, uint32_t rate, const std::vector<Riff>& riffs,
                                    uint32_t riffCount) {
    const uint32_t block = 4, perSecond = rate * block;
    std::vector<uint8_t> h;
    Tag(h, "LIST");
    Put(h, 0);
    Tag(h, "hdrl");
    Tag(h, "avih");
    Put(h, 56);
    // The first value is microseconds per frame, 1 fps. The frame count here covers the first RIFF
    // only; the count for the whole file goes into 'dmlh'.
    for (uint32_t v : {1000000u, perSecond + kFrameBytes, 0u, 0x110u, std::min(seconds, kSecondsPerRiff), 0u, 2u,
                       perSecond, kSide, kSide, 0u, 0u, 0u, 0u})
        Put(h, v);
    auto strl = [&](bool sound) {
        std::vector<uint8_t> s;
        Tag(s, "LIST");
        Put(s, 0);
        Tag(s, "strl");
        Tag(s, "strh");
        Put(s, 56);
        Tag(s, sound ? "auds" : "vids");
        Put(s, 0);
        Put(s, 0);
        Put(s, 0);
        Put(s, 0);
        // This and the next value form a fraction: 192000 / 4 gives 48000 sound samples a second
        // at the default rate, and 1 / 1 gives one frame a second.
        Put(s, sound ? block : 1);
        Put(s, sound ? perSecond : 1);
        Put(s, 0);
        Put(s, sound ? seconds * rate : seconds);
        Put(s, sound ? perSecond : kFrameBytes);
        Put(s, 0xFFFFFFFFu);
        Put(s, sound ? block : 0);
        Put(s, 0);
        Put(s, sound ? 0 : (kSide | kSide << 16));
        Tag(s, "strf");
        if (sound) {
            Put(s, 18);
            for (uint32_t v : {1u, 2u}) Put(s, v, 2);
            Put(s, rate);
            Put(s, perSecond);
            Put(s, block, 2);
            Put(s, 16, 2);
            Put(s, 0, 2);
        } else {
            Put(s, 40);
            for (uint32_t v : {40u, kSide, kSide}) Put(s, v);
            Put(s, 1, 2);
            Put(s, 32, 2);
            for (uint32_t v : {0u, kFrameBytes, 0u, 0u, 0u, 0u}) Put(s, v);
        }
        std::vector<uint8_t> ix = SuperIndex(sound ? "01wb" : "00db", riffs, sound, riffCount, rate);
        s.insert(s.end(), ix.begin(), ix.end());
        // The list size, written as 0 above, can be set only now that the index is attached.
        Set32(s, 4, uint32_t(s.size() - 8));
        return s;
    };
    for (bool sound : {false, true}) {
        std::vector<uint8_t> s = strl(sound);
        h.insert(h.end(), s.begin(), s.end());
    }
    Tag(h, "LIST");
    Put(h, 252);
    Tag(h, "odml");
    Tag(h, "dmlh");
    Put(h, 244);
    Put(h, seconds);
    h.resize(h.size() + 240, 0);
    Set32(h, 4, uint32_t(h.size() - 8));
    return h;
}

// Writes `hours` of recording to `path`; false when the file cannot be written.
inline bool MakeLongRecording(const std::string& path, uint32_t hours, uint32_t rate = 48000) {
    const uint32_t seconds = hours * 3600, perSecond = rate * 4;
    // Rounds up: 3 hours are 10800 seconds and need 3 RIFFs, of 4000, 4000 and 2800 seconds.
    const uint32_t riffCount = (seconds + kSecondsPerRiff - 1) / kSecondsPerRiff;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    // Writes at an absolute position, so the order of writes is free. After the first failure or
    // short write the later ones are skipped and `ok` stays false.
    auto at = [&](uint64_t pos, const std::vector<uint8_t>& b) {
        ok = ok && pwrite(fd, b.data(), b.size(), off_t(pos)) == ssize_t(b.size());
    };
    // A trial run with no RIFFs known, made only for its length, which decides where the first
    // movi list begins.
    const size_t headerBytes = Headers(seconds, rate, {}, riffCount).size();
    std::vector<Riff> riffs;
    std::vector<uint8_t> frame(kFrameBytes, 0x40);
    uint64_t pos = 0;
    for (uint32_t first = 0; first < seconds; first += kSecondsPerRiff) {
        Riff r;
        r.start = pos;
        r.seconds = std::min(kSecondsPerRiff, seconds - first);
        // The 12 bytes are the RIFF's code, size and type; only the first RIFF also leaves room
        // for the headers.
        pos += 12 + (first == 0 ? headerBytes : 0);
        const uint64_t movi = pos;
        // Room for the movi list header, which is written once its size is known.
        pos += 12;
        std::vector<uint64_t> videoData, soundData;
        for (uint32_t s = first; s < first + r.seconds; ++s) {
            std::vector<uint8_t> v;
            Tag(v, "00db");
            Put(v, kFrameBytes);
            // The first byte changes with the second, so neighbouring frames differ; it repeats
            // after 256.
            frame[0] = uint8_t(s);
            v.insert(v.end(), frame.begin(), frame.end());
            at(pos, v);
            videoData.push_back(pos + 8);
            pos += v.size();
            std::vector<uint8_t> a;
            Tag(a, "01wb");
            Put(a, perSecond);
            Put64(a, s);
            // Only the chunk header and the 8-byte number are written. The position then moves on
            // by the full chunk, and the gap is a hole that reads as zeros.
            at(pos, a);
            soundData.push_back(pos + 8);
            pos += 8 + perSecond;
        }
        const std::vector<uint8_t> ixv = StdIndex("ix00", "00db", movi, videoData, kFrameBytes);
        const std::vector<uint8_t> ixs = StdIndex("ix01", "01wb", movi, soundData, perSecond);
        r.ixVideo = pos;
        r.ixVideoSize = uint32_t(ixv.size());
        at(pos, ixv);
        pos += ixv.size();
        r.ixSound = pos;
        r.ixSoundSize = uint32_t(ixs.size());
        at(pos, ixs);
        pos += ixs.size();
        std::vector<uint8_t> head;
        Tag(head, "RIFF");
        // RIFF and list sizes leave out their own first 8 bytes.
        Put(head, uint32_t(pos - r.start - 8));
        Tag(head, first == 0 ? "AVI " : "AVIX");
        at(r.start, head);
        std::vector<uint8_t> list;
        Tag(list, "LIST");
        Put(list, uint32_t(pos - movi - 8));
        Tag(list, "movi");
        at(movi, list);
        riffs.push_back(r);
    }
    // The second run has the real index positions. It must be exactly headerBytes long, or it
    // would run into the movi list or leave a gap before it.
    at(12, Headers(seconds, rate, riffs, riffCount));
    ok = ok && ftruncate(fd, off_t(pos)) == 0;
    // close comes first in the expression so that the descriptor is closed even after a failed
    // write.
    return close(fd) == 0 && ok;
}

} // namespace long_recording
