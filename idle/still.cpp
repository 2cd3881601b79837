// Which frames of a video stream show no change, from the index alone: chunk
// sizes and key marks, and the bytes of key chunks only where sizes match.
#include <algorithm>
#include <cstring>

#include "idle/idle.h"
#include "platform/avi.h"

namespace {

constexpr size_t kFlatRun = 4;        // consecutive deltas that show the still cost
constexpr uint32_t kFlatSpread = 12;  // bytes by which their sizes may differ (P and B frames)
constexpr size_t kSettleFrames = 4;   // deltas after a key frame that may refine it
constexpr uint32_t kStillSlack = 20;  // bytes a delta may spend over the still cost
constexpr size_t kNone = SIZE_MAX;

struct Chunks {
    AviStream* video = nullptr;
    int32_t start = 0;
    std::vector<uint32_t> size;
    std::vector<uint8_t> key;
};

Chunks ReadIndex(AviStream* video) {
    Chunks c;
    c.video = video;
    c.start = AVIStreamStart(video);
    const int32_t n = std::max(AVIStreamLength(video), 0);
    c.size.assign(size_t(n), 0);
    c.key.assign(size_t(n), 0);
    for (int32_t i = 0; i < n; ++i) {
        int32_t bytes = 0;
        if (AVIStreamRead(video, c.start + i, 1, nullptr, 0, &bytes, nullptr) == AVIERR_OK)
            c.size[size_t(i)] = uint32_t(std::max(bytes, 0));
    }
    for (int32_t k = AVIStreamFindSample(video, c.start, FIND_NEXT_KEY); k >= c.start && k - c.start < n;
         k = AVIStreamFindSample(video, k + 1, FIND_NEXT_KEY))
        c.key[size_t(k - c.start)] = 1;
    return c;
}

// The middle size of chunks [from, to).
uint32_t MedianSize(const Chunks& c, size_t from, size_t to) {
    std::vector<uint32_t> sizes(c.size.begin() + ptrdiff_t(from), c.size.begin() + ptrdiff_t(to));
    std::nth_element(sizes.begin(), sizes.begin() + ptrdiff_t(sizes.size() / 2), sizes.end());
    return sizes[sizes.size() / 2];
}

// What the codec spends on an unchanged screen: the smallest middle size of
// a flat run of deltas; 0 when there is none.
uint32_t StillCost(const Chunks& c) {
    uint32_t best = 0, lo = 0, hi = 0;
    size_t start = 0;
    auto endRun = [&](size_t end) {
        if (end - start < kFlatRun) return;
        const uint32_t median = MedianSize(c, start, end);
        if (best == 0 || median < best) best = median;
    };
    for (size_t i = 0; i < c.size.size(); ++i) {
        const uint32_t s = c.size[i];
        const bool flat = !c.key[i] && s > 0;
        if (flat && i > start && std::max(hi, s) - std::min(lo, s) <= kFlatSpread) {
            lo = std::min(lo, s);
            hi = std::max(hi, s);
            continue;
        }
        endRun(i);
        start = flat ? i : i + 1;
        lo = hi = s;
    }
    endRun(c.size.size());
    return best;
}

bool HasDeltas(const Chunks& c) {
    for (size_t i = 0; i < c.size.size(); ++i)
        if (!c.key[i] && c.size[i] > 0) return true;
    return false;
}

// Four independent lanes, so the multiplications overlap.
uint64_t HashBytes(const uint8_t* p, size_t n) {
    constexpr uint64_t kMul = 0xFF51AFD7ED558CCDull;
    uint64_t lane[4] = {0x9E3779B97F4A7C15ull ^ n, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (int k = 0; k < 4; ++k) {
            uint64_t w;
            std::memcpy(&w, p + i + 8 * k, 8);
            lane[k] = (lane[k] ^ w) * kMul;
            lane[k] ^= lane[k] >> 29;
        }
    }
    uint64_t h = lane[0] ^ (lane[1] * 3) ^ (lane[2] * 5) ^ (lane[3] * 7);
    for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    h = (h ^ (h >> 31)) * kMul;
    return h ^ (h >> 33);
}

class StillScan {
public:
    explicit StillScan(AviStream* video)
        : c_(ReadIndex(video)), cost_(StillCost(c_)), hasDeltas_(HasDeltas(c_)), keysRepeat_(KeysRepeat()) {}

    std::vector<uint8_t> Run() {
        const size_t n = c_.size.size();
        still_.assign(n, 0);
        if (n == 0) return {};
        size_t pictureKey = c_.key[0] ? 0 : kNone;  // key chunk of the picture shown now
        for (size_t i = c_.key[0] ? AfterRefinement(0) : 1; i < n;) {
            if (c_.size[i] == 0 || SmallDelta(i)) {
                still_[i++] = 1;
                continue;
            }
            if (!c_.key[i]) {
                pictureKey = kNone;
                ++i;
                continue;
            }
            const bool same = pictureKey != kNone && SameBytes(pictureKey, i);
            still_[i] = same || (still_[i - 1] && Bridges(pictureKey, i));
            // An identical key takes over: the next one is compared with it, whose hash is at hand.
            if (!still_[i] || pictureKey == kNone || same) pictureKey = i;
            i = AfterRefinement(i);
        }
        return std::move(still_);
    }

private:
    bool SmallDelta(size_t i) const { return cost_ > 0 && !c_.key[i] && c_.size[i] <= cost_ + kStillSlack; }

    // The deltas after key frame i that refine its picture count as
    // unchanged; the frame to look at next.
    size_t AfterRefinement(size_t i) {
        const size_t settled = Settled(i);
        std::fill(still_.begin() + ptrdiff_t(i + 1), still_.begin() + ptrdiff_t(settled), 1);
        return settled;
    }

    // Key frame i, not byte-identical to the key of the picture shown, after an
    // unchanged frame.  In a codec whose keys repeat their bytes for the same
    // picture that is a change.  A lossy codec re-sends a still picture in
    // other bytes, at the same size or smaller (x264: 1403 bytes, then 709
    // and 709), so a larger key is a change; without a key to compare with,
    // a key chunk tells nothing.
    bool Bridges(size_t pictureKey, size_t i) const {
        if (KeySettles(i) == 0) return false;
        if (pictureKey == kNone) return true;
        return !keysRepeat_ && c_.size[i] <= c_.size[pictureKey] + c_.size[pictureKey] / 128;
    }

    // Whether key chunks of an unchanged picture are byte-identical: decided
    // by the first two keys of equal size with only unchanged frames between.
    bool KeysRepeat() {
        const size_t n = c_.size.size();
        size_t last = kNone;
        for (size_t i = 0; i < n; ++i) {
            if (!c_.key[i]) {
                const bool unchanged = c_.size[i] == 0 || SmallDelta(i) || (last != kNone && i < Settled(last));
                if (!unchanged) last = kNone;
                continue;
            }
            if (last != kNone && c_.size[last] == c_.size[i]) return SameBytes(last, i);
            last = i;
        }
        return false;
    }

    size_t Settled(size_t key) const {
        const size_t settled = KeySettles(key);
        return settled == 0 ? key + 1 : settled;
    }

    // The first frame after key frame i that is unchanged again, when the
    // deltas before it may be refinements of the key picture; 0 otherwise.
    size_t KeySettles(size_t i) const {
        if (!hasDeltas_) return 0;
        for (size_t j = i + 1; j < c_.size.size() && j <= i + kSettleFrames; ++j) {
            if (c_.key[j]) return 0;
            if (c_.size[j] == 0 || SmallDelta(j)) return j;
        }
        return 0;
    }

    bool SameBytes(size_t a, size_t b) {
        uint64_t ha = 0, hb = 0;
        return c_.size[a] == c_.size[b] && HashOf(a, ha) && HashOf(b, hb) && ha == hb;
    }

    // The chunk's hash; the last two are kept, as each key chunk is compared
    // with the key before it.
    bool HashOf(size_t i, uint64_t& hash) {
        for (const Cached& c : cache_) {
            if (c.index == i) {
                hash = c.hash;
                return true;
            }
        }
        const uint32_t size = c_.size[i];
        if (buffer_.size() < size) buffer_.resize(size);
        int32_t bytes = 0;
        if (AVIStreamRead(c_.video, c_.start + int32_t(i), 1, buffer_.data(), int32_t(size), &bytes, nullptr) != AVIERR_OK ||
            uint32_t(bytes) != size)
            return false;
        hash = HashBytes(buffer_.data(), size);
        cache_[next_] = {i, hash};
        next_ ^= 1;
        return true;
    }

    struct Cached {
        size_t index = kNone;
        uint64_t hash = 0;
    };
    Chunks c_;
    uint32_t cost_;
    bool hasDeltas_;  // an all-key codec's key chunks are each a picture of its own
    std::vector<uint8_t> buffer_;
    Cached cache_[2];
    int next_ = 0;
    bool keysRepeat_;
    std::vector<uint8_t> still_;
};

} // namespace

std::vector<uint8_t> IdleStillFrames(AviStream* video) {
    if (!video) return {};
    return StillScan(video).Run();
}
