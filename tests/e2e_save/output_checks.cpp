/*
 * Judges a saved file by decoding it with outside tools and comparing it with the sources it was
 * cut from. CheckSavedOutput is the way in: it checks that the file reads without complaints, then
 * its size and frame rate, then hands over to CheckPictures and CheckSound. Both walk the list of
 * spans in output order and work out from it what the file must hold. Facts about sources come
 * from SourceFacts, which keeps them for the life of the process, and FrameStartSample ties frame
 * numbers to sample positions throughout.
 */
#include "output_checks.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "outside_tools.h"

namespace {

// Everything known about one source. The samples are interleaved by channel and stay empty without
// sound; the pictures stay empty until a check asks for them.
struct Source {
    VideoProbe video;
    SoundProbe sound;
    std::vector<bool> keys;
    std::vector<int16_t> samples;
    Pictures pictures; // in ComparisonPixFmt(video.pixFmt)
};

// Sources are judged by many outputs: read each once.
const Source& SourceFacts(const std::string& path, bool pictures) {
    // The key is the path alone, so a source must not be rewritten under the same name once it has
    // been judged. Map entries do not move on insertion, so a reference returned earlier stays
    // valid while further sources are read.
    static std::map<std::string, Source> cache;
    auto found = cache.find(path);
    if (found == cache.end()) {
        Source s;
        s.video = ProbeVideo(path);
        s.sound = ProbeSound(path);
        s.keys = KeyFrames(path);
        if (s.sound.present) s.samples = DecodeSound(path);
        found = cache.emplace(path, std::move(s)).first;
    }
    Source& s = found->second;
    // Decoded pictures take by far the most memory, so they are read only on demand, even when the
    // other facts are already cached.
    if (pictures && s.pictures.bytes.empty()) {
        s.pictures = DecodePictures(path, ComparisonPixFmt(s.video.pixFmt), s.video.width, s.video.height);
    }
    return s;
}

// First frame at or after `frame` that a decoder can start from; frames of a
// segment before it were re-encoded, frames from it on were copied.
uint32_t CopyStart(const std::vector<bool>& keys, uint32_t frame) {
    // With key frames at 0, 30 and 60, a segment starting at 31 is copied from 60 on. If no key
    // frame follows, the result lies above any real frame number, and the whole segment counts as
    // re-encoded.
    if (frame == 0) return 0;
    for (uint32_t f = frame; f < keys.size(); ++f) {
        if (keys[f]) return f;
    }
    return UINT32_MAX;
}

uint32_t TotalFrames(const PlayList& spans) {
    uint32_t total = 0;
    for (const Span& s : spans) total += s.count;
    return total;
}

void CheckPictures(const std::string& output, const PlayList& spans, const OutputRules& rules, const Source& first) {
    const std::string fmt = ComparisonPixFmt(first.video.pixFmt);
    Pictures out = DecodePictures(output, fmt, first.video.width, first.video.height);
    EXPECT_EQ(out.Count(), TotalFrames(spans)) << output << ": pictures decoded by ffmpeg";
    // The output index o runs on across the spans, while f restarts inside each span's source.
    size_t o = 0, copiedBad = 0, reencodedBad = 0, reencoded = 0;
    double worst = 999;
    std::ostringstream firstBad;
    for (const Span& span : spans) {
        const Source& src = SourceFacts(span.source, true);
        uint32_t copyFrom = CopyStart(src.keys, span.start);
        // Stops when the output runs out of pictures; the count check above has already reported
        // the shortage.
        for (uint32_t j = 0; j < span.count && o < out.Count(); ++j, ++o) {
            uint32_t f = span.start + j;
            if (f >= src.pictures.Count()) break;
            double psnr = Psnr(out.Frame(o), src.pictures.Frame(f), out.frameBytes);
            bool copied = f >= copyFrom;
            if (!copied) {
                ++reencoded;
                worst = std::min(worst, psnr);
            }
            // Copied pictures must score exactly 999, and so must re-encoded ones when the limit
            // is 0. With a limit set, re-encoded pictures only have to reach it.
            bool bad = (copied || rules.minReencodePsnr == 0) ? psnr != 999 : psnr < rules.minReencodePsnr;
            if (!bad) continue;
            (copied ? copiedBad : reencodedBad) += 1;
            // Only the first four bad pictures are described, to keep the failure text short.
            if (copiedBad + reencodedBad <= 4) {
                firstBad << "  output picture " << o << " (source frame " << f << ", "
                         << (copied ? "copied" : "re-encoded") << "): " << psnr << " dB\n";
            }
        }
    }
    EXPECT_EQ(copiedBad + reencodedBad, 0u) << output << ": " << copiedBad << " copied pictures differ from their "
                                            << "source, " << reencodedBad << " of " << reencoded
                                            << " re-encoded pictures below the limit (worst " << worst << " dB)\n"
                                            << firstBad.str();
    if (reencoded) std::printf("[ psnr    ] %s: %zu re-encoded pictures, worst %.2f dB\n", output.c_str(), reencoded, worst);
}

// The sound the output must hold: each span's samples from its own source.
std::vector<int16_t> ExpectedSound(const PlayList& spans, const Source& first, std::vector<size_t>& spanStarts) {
    std::vector<int16_t> expected;
    const int64_t channels = first.sound.channels;
    for (const Span& span : spans) {
        const Source& src = SourceFacts(span.source, false);
        // Noted before the span's samples are added, and counted per channel rather than in
        // interleaved values.
        spanStarts.push_back(expected.size() / size_t(channels));
        // Both ends are rounded from their frame numbers instead of adding up a fixed length per
        // frame, so rounding errors do not pile up: at 44100 Hz and 30000/1001 fps, frame 1 starts
        // at sample 1471 and frame 2 at 2943.
        int64_t a = FrameStartSample(span.start, src.sound.rate, src.video.rateNum, src.video.rateDen);
        int64_t b = FrameStartSample(span.start + span.count, src.sound.rate, src.video.rateNum, src.video.rateDen);
        int64_t have = int64_t(src.samples.size()) / channels;
        for (int64_t i = a; i < b; ++i) {
            // Past the end of the source's own sound, silence is expected, so the span keeps its
            // full length.
            for (int64_t c = 0; c < channels; ++c) expected.push_back(i < have ? src.samples[size_t(i * channels + c)] : 0);
        }
    }
    return expected;
}

// Signal-to-noise ratio in dB. Identical samples give 999; a silent reference against differing
// samples gives minus infinity, which loses every search for the best match.
double Snr(const int16_t* got, const int16_t* want, size_t n) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < n; ++i) {
        signal += double(want[i]) * want[i];
        noise += (double(got[i]) - want[i]) * (double(got[i]) - want[i]);
    }
    if (noise == 0) return 999;
    return 10 * std::log10(signal / noise);
}

// Where near `at` the output holds the source's samples best, for the
// failure text: a shifted cut shows as a clear peak away from 0.
std::string ShiftHint(const std::vector<int16_t>& got, const std::vector<int16_t>& want, size_t at, int64_t channels,
                      int64_t window) {
    const size_t probe = 1024;
    // The hint needs 1024 samples per channel after the spot; closer to the end there is none.
    if ((at + probe) * size_t(channels) > want.size()) return "";
    double best = -999;
    int64_t bestShift = 0;
    for (int64_t d = -window; d <= window; ++d) {
        // A positive shift means the output holds the samples later than it should: sound delayed
        // by 10 samples gives 10.
        int64_t from = int64_t(at) + d;
        if (from < 0 || size_t(from) * channels + probe * channels > got.size()) continue;
        double snr = Snr(got.data() + from * channels, want.data() + at * channels, probe * size_t(channels));
        if (snr > best) {
            best = snr;
            bestShift = d;
        }
    }
    // Below 10 dB even the best match may be chance, so no shift is named.
    if (best < 10) return "";
    return " (the source's samples match best " + std::to_string(bestShift) + " samples off, " +
           std::to_string(int(best)) + " dB)";
}

// The sign is the reverse of ShiftHint's: sound that comes 10 samples late gives -10 here.
struct BlockShift {
    int64_t samples = 0; // output sample i holds source sample i + samples
    double snr = -999;
};

// How far a segment's decoded sound lies from its frames when it was copied
// in whole blocks (none when block is 0), and how close it is there; the
// first two blocks, where the decoder settles, and the last one are left out.
BlockShift BestBlockShift(const std::vector<int16_t>& got, const std::vector<int16_t>& want, size_t a, size_t b,
                          int64_t channels, int64_t block) {
    const int64_t from = int64_t(a) + 2 * block, to = int64_t(b) - block;
    const int64_t wantFrames = int64_t(want.size()) / channels;
    BlockShift best;
    // A segment too short to leave anything between the skipped blocks keeps -999 dB, which fails
    // the 40 dB limit in CheckSound.
    if (to <= from) return best;
    auto snrAt = [&](int64_t d, int64_t length) {
        // The stretch is cut where the shifted source ends, so Snr does not read past either
        // buffer.
        const int64_t end = std::min(from + length, std::min(to, wantFrames - d));
        if (from + d < 0 || end <= from) return -999.0;
        return Snr(got.data() + from * channels, want.data() + (from + d) * channels, size_t((end - from) * channels));
    };
    // A block of 1024 samples is searched from -513 to 513; a block of 0 tries only shift 0.
    const int64_t reach = block ? block / 2 + 1 : 0; // +1: the block boundary is rounded to a sample
    for (int64_t d = -reach; d <= reach; ++d) {
        // The search compares at most 4096 samples per shift to stay quick; the winner is then
        // measured over the whole stretch.
        const double snr = snrAt(d, 4096);
        if (snr > best.snr) best = {d, snr};
    }
    best.snr = snrAt(best.samples, to - from);
    return best;
}

void CheckSound(const std::string& output, const PlayList& spans, const OutputRules& rules, const Source& first) {
    SoundProbe out = ProbeSound(output);
    uint32_t frames = TotalFrames(spans);
    std::vector<int16_t> got = out.present ? DecodeSound(output) : std::vector<int16_t>();
    // Stands in as 1 when the output has no sound, so the division below is not by zero.
    int64_t channels = out.channels > 0 ? out.channels : 1;
    int64_t gotFrames = int64_t(got.size()) / channels;
    int64_t rate = first.sound.present ? first.sound.rate : out.rate;
    int64_t perFrame = rate * first.video.rateDen / first.video.rateNum;
    if (out.present) {
        int64_t pictureEnd = FrameStartSample(frames, out.rate, first.video.rateNum, first.video.rateDen);
        // The end of the picture is computed from the spans. The sound may miss it by one frame or
        // one sound block, whichever is longer: 1470 samples at 44100 Hz and 30 fps without
        // blocks.
        EXPECT_LE(std::llabs(gotFrames - pictureEnd),
                  std::max(out.rate * first.video.rateDen / first.video.rateNum, rules.soundBlock))
            << output << ": sound of " << gotFrames << " samples at " << out.rate << " Hz, picture ends at sample "
            << pictureEnd;
    }
    if (!first.sound.present) {
        // No sound in: either no sound out or silence.
        for (int16_t v : got) {
            // A difference of 1 is let through as rounding.
            if (std::abs(v) > 1) {
                ADD_FAILURE() << output << ": sound made from silent sources is not silent";
                break;
            }
        }
        return;
    }
    ASSERT_TRUE(out.present) << output << ": the sound stream is missing";
    EXPECT_EQ(out.rate, first.sound.rate) << output << ": sample rate";
    EXPECT_EQ(out.channels, first.sound.channels) << output << ": channels";
    // The offsets below assume one channel count for both buffers, so comparing further would make
    // no sense.
    if (out.rate != first.sound.rate || out.channels != first.sound.channels) return;
    std::vector<size_t> starts;
    std::vector<int16_t> want = ExpectedSound(spans, first, starts);
    // Adds the end of the last segment, so that each segment runs from starts[k] to starts[k + 1].
    starts.push_back(want.size() / size_t(channels));
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
        // Clipped to the sound that was decoded; a slightly short ending has been judged by the
        // length check above.
        size_t a = starts[k], b = std::min<size_t>(starts[k + 1], size_t(gotFrames));
        if (b <= a) {
            ADD_FAILURE() << output << ": no sound for segment " << k << " (sound ends at sample " << gotFrames << ")";
            continue;
        }
        const int16_t* g = got.data() + a * channels;
        const int16_t* w = want.data() + a * channels;
        size_t n = (b - a) * size_t(channels);
        if (!rules.compressedSound) {
            // The index counts interleaved values, hence the division in the message: in stereo,
            // value 7 belongs to sample 3.
            size_t i = std::mismatch(g, g + n, w).first - g;
            EXPECT_EQ(i, n) << output << ": segment " << k << " (samples " << a << ".." << starts[k + 1]
                            << ") differs from its source at sample " << a + i / size_t(channels)
                            << ShiftHint(got, want, a + i / size_t(channels), channels, 3 * perFrame);
        } else {
            const BlockShift shift = BestBlockShift(got, want, a, b, channels, rules.soundBlock);
            // Whole blocks can begin up to half a block from the cut, plus one sample for
            // rounding: 513 for blocks of 1024.
            EXPECT_LE(std::llabs(shift.samples), rules.soundBlock / 2 + 1)
                << output << ": segment " << k << " sound is " << shift.samples << " samples off its frames";
            EXPECT_GE(shift.snr, 40.0) << output << ": segment " << k << " sound against its source"
                                       << ShiftHint(got, want, a, channels, 3 * perFrame);
            std::printf("[ sound   ] %s: segment %zu %.1f dB against the source, %lld samples off\n", output.c_str(),
                        k, shift.snr, (long long)shift.samples);
        }
    }
}

} // namespace

// The first sample of a frame, rounded to the nearest with halves going up. The 128-bit product
// keeps long recordings at high rates from overflowing.
int64_t FrameStartSample(uint64_t frame, int64_t sampleRate, int64_t fpsNum, int64_t fpsDen) {
    // Exact in integers: round(frame * rate * den / num).
    __int128 p = __int128(frame) * sampleRate * fpsDen;
    return int64_t((2 * p + fpsNum) / (2 * __int128(fpsNum)));
}

void CheckSavedOutput(const std::string& output, const PlayList& spans, const OutputRules& rules) {
    // The first span's source sets the expected size, rate and sound format, so an empty list
    // cannot be judged.
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(FfprobeWarnings(output), "") << output << ": ffprobe -v warning";
    EXPECT_EQ(FfmpegDecodeErrors(output), "") << output << ": ffmpeg -v error -f null";
    const Source& first = SourceFacts(spans[0].source, false);
    VideoProbe video = ProbeVideo(output);
    ASSERT_TRUE(video.ok) << output << ": no readable video stream";
    EXPECT_EQ(video.width, first.video.width) << output;
    EXPECT_EQ(video.height, first.video.height) << output;
    // Cross-multiplied so that equal rates match however they are written, such as 60/2 and 30/1.
    EXPECT_EQ(video.rateNum * first.video.rateDen, first.video.rateNum * video.rateDen) << output << ": frame rate";
    if (rules.gstreamer) {
        std::string log;
        EXPECT_EQ(GstPictures(output, rules.gstDecoder, log), int64_t(TotalFrames(spans))) << output << ": GStreamer pictures\n" << log;
    }
    if (rules.pictures) CheckPictures(output, spans, rules, first);
    CheckSound(output, spans, rules, first);
}
