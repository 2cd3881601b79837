// Sound conversion to 16-bit PCM against ffmpeg's own decode.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "codec_fixture.h"
#include "platform/audio.h"
#include "platform/avi.h"
#include "platform/bytes.h"

namespace {

// Makes short sound files with ffmpeg, reads the stored format block and bytes through the AVI
// layer, and compares what SoundConvertToPcm returns with ffmpeg's decode of the same file.
// ReadSound fills a Sound, which goes to the converter, and FfmpegPcm supplies the reference
// samples. Lossless cases must match byte for byte, MP3 within a tolerance. Further tests cover
// format blocks that are extensible, cut short or unknown, and a stream whose channel count
// changes midway.
struct Sound {
    std::vector<uint8_t> format;
    std::vector<uint8_t> data;
};

bool ReadSound(const std::string& path, Sound& s) {
    AviStream* stream = nullptr;
    if (AVIStreamOpenFromFile(&stream, path, streamtypeAUDIO, 0, OF_READ_SHARE_DENY_WRITE) != 0) return false;
    s.format = AviStreamFormatBlock(stream, 0);
    const int32_t start = AVIStreamStart(stream);
    const int32_t length = AVIStreamLength(stream);
    int32_t bytes = 0;
    // The first read passes no buffer and just asks for the byte count; the second fetches the
    // data into a vector of that size.
    bool ok = AVIStreamRead(stream, start, length, nullptr, 0, &bytes, nullptr) == 0;
    s.data.resize(static_cast<size_t>(bytes));
    ok = ok && AVIStreamRead(stream, start, length, s.data.data(), bytes, &bytes, nullptr) == 0;
    AVIStreamRelease(stream);
    return ok;
}

// Returns headerless interleaved 16-bit samples, the same layout as the converter's output, so the
// two compare directly. An empty result means that ffmpeg failed or decoded nothing.
std::vector<uint8_t> FfmpegPcm(const std::string& path) {
    const std::string raw = path + ".s16";
    std::vector<uint8_t> out;
    if (!Ffmpeg("-i '" + path + "' -map 0:a:0 -f s16le -c:a pcm_s16le '" + raw + "'")) return out;
    std::ifstream in(raw, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::filesystem::remove(raw);
    return out;
}

// Offsets follow the wave format block: tag 0, channels 2, rate 4, bytes per second 8, block size
// 12, bits 14. Nothing checks the length here, so the caller has to.
uint16_t Word(const std::vector<uint8_t>& f, size_t at) { return Le16(f.data() + at); }
uint32_t Dword(const std::vector<uint8_t>& f, size_t at) { return Le32(f.data() + at); }

struct SoundCase {
    const char* name;
    const char* args;
    int rate;
    int channels;
    bool exact; // false: a lossy decoder whose first frame may be padded differently
};
void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

const SoundCase kSoundCases[] = {
    {"pcm_u8", "-c:a pcm_u8", 11025, 1, true},
    {"pcm_s24", "-c:a pcm_s24le", 48000, 2, true},
    {"adpcm_ms", "-c:a adpcm_ms", 22050, 2, true},
    {"adpcm_ima", "-c:a adpcm_ima_wav", 44100, 1, true},
    {"alaw", "-c:a pcm_alaw", 8000, 1, true},
    {"mulaw", "-c:a pcm_mulaw", 8000, 2, true},
    {"mp3_cbr", "-c:a libmp3lame -b:a 128k", 44100, 2, false},
    {"mp3_vbr", "-c:a libmp3lame -q:a 4", 48000, 2, false},
    {"mp3_low_rate", "-c:a libmp3lame -b:a 32k", 16000, 1, false},
};

class Convert : public testing::TestWithParam<SoundCase> {};

TEST_P(Convert, GivesSixteenBitPcmAtTheSourceRateAndChannels) {
    const SoundCase& c = GetParam();
    const std::string path = TestDir() + "/sound_" + c.name + ".avi";
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(c.rate) +
                       ":duration=1.3 -ac " + std::to_string(c.channels) + " " + c.args + " '" + path + "'"));
    Sound s;
    ASSERT_TRUE(ReadSound(path, s));
    std::vector<uint8_t> pcm, pcmFormat;
    ASSERT_TRUE(SoundConvertToPcm(s.format, s.data.data(), s.data.size(), pcm, pcmFormat));
    ASSERT_EQ(pcmFormat.size(), 16u);
    // 8-bit PCM is expected back untouched with its own depth. The case is recognised by its name,
    // so renaming it in the table changes what is checked.
    const bool passThrough = std::string(c.name) == "pcm_u8";
    const int bits = passThrough ? 8 : 16;
    EXPECT_EQ(Word(pcmFormat, 0), 1);
    EXPECT_EQ(Word(pcmFormat, 2), c.channels);
    EXPECT_EQ(Dword(pcmFormat, 4), uint32_t(c.rate));
    // For adpcm_ms this is 22050 * 2 * 16 / 8 = 88200 bytes per second, with blocks of 4 bytes.
    EXPECT_EQ(Dword(pcmFormat, 8), uint32_t(c.rate * c.channels * bits / 8));
    EXPECT_EQ(Word(pcmFormat, 12), c.channels * bits / 8);
    EXPECT_EQ(Word(pcmFormat, 14), bits);
    if (passThrough) {
        EXPECT_TRUE(pcm == s.data);
        return;
    }
    const auto theirs = FfmpegPcm(path);
    ASSERT_FALSE(theirs.empty());
    if (c.exact) {
        EXPECT_TRUE(pcm == theirs) << pcm.size() << " bytes against " << theirs.size();
        return;
    }
    // About 1.3 s of sound.
    const double seconds = double(pcm.size()) / (c.rate * c.channels * 2);
    EXPECT_NEAR(seconds, 1.3, 0.15); // the encoder adds its delay and a padded last frame
    // Allows a difference of 1152 samples per channel, the length of an MPEG-1 Layer III frame:
    // 4608 bytes in stereo, 2304 in mono.
    EXPECT_NEAR(double(pcm.size()), double(theirs.size()), 1152.0 * c.channels * 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, Convert, testing::ValuesIn(kSoundCases),
                         [](const testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

TEST(Convert, ExtensibleFormatReadsItsSubFormat) {
    // 24-bit PCM in WAVE_FORMAT_EXTENSIBLE, as ffmpeg writes for more than 16 bits.
    const std::string path = TestDir() + "/extensible.wav";
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=sample_rate=48000:duration=0.5 -ac 2 -c:a pcm_s24le '" + path + "'"));
    Sound s;
    ASSERT_TRUE(ReadSound(path, s));
    // The extensible block is 18 bytes plus a 22-byte extension. Checking the size and tag first
    // proves that ffmpeg really wrote this form, otherwise the test would pass on plain PCM.
    ASSERT_GE(s.format.size(), 40u);
    ASSERT_EQ(Word(s.format, 0), 0xFFFE);
    std::vector<uint8_t> pcm, pcmFormat;
    ASSERT_TRUE(SoundConvertToPcm(s.format, s.data.data(), s.data.size(), pcm, pcmFormat));
    EXPECT_EQ(Word(pcmFormat, 14), 16);
    EXPECT_TRUE(pcm == FfmpegPcm(path));
}

// The block read as stored: an extensible format keeps its tag (only the
// converter looks into its SubFormat), and what a short block lacks reads 0.
TEST(Convert, FormatBlockFieldsReadAsStored) {
    std::vector<uint8_t> block(40, 0);
    Put16(&block[0], 0xFFFE);
    Put16(&block[2], 2);
    Put32(&block[4], 48000);
    // The fields agree with each other: 2 channels of 3 bytes make blocks of 6, and 48000 * 6 =
    // 288000.
    Put32(&block[8], 288000);
    Put16(&block[12], 6);
    Put16(&block[14], 24);
    Put16(&block[16], 22);
    struct Cut {
        size_t size;
        uint16_t bits, cbSize;
    };
    // The bit depth lies at offset 14 and cbSize at 16, so a block of 16 bytes loses cbSize and
    // one of 14 loses both.
    for (const Cut& c : {Cut{40, 24, 22}, Cut{16, 24, 0}, Cut{14, 0, 0}}) {
        SCOPED_TRACE(c.size);
        const WaveFormat w = WaveFormatOfBlock(std::vector<uint8_t>(block.begin(), block.begin() + long(c.size)));
        EXPECT_EQ(w.formatTag, 0xFFFE);
        EXPECT_EQ(w.channels, 2);
        EXPECT_EQ(w.samplesPerSec, 48000u);
        EXPECT_EQ(w.blockAlign, 6);
        EXPECT_EQ(w.bitsPerSample, c.bits);
        EXPECT_EQ(w.cbSize, c.cbSize);
    }
    EXPECT_EQ(WaveFormatOfBlock({}).samplesPerSec, 0u);
}

TEST(Convert, RefusesFormatsNoDecoderKnows) {
    std::vector<uint8_t> format(18, 0);
    format[0] = 0x34; // an unassigned tag
    format[1] = 0x12;
    format[2] = 1;
    // 0xAC44 is 44100 Hz, so the rate and the single channel are plausible and the tag is what
    // makes the format unknown.
    format[4] = 0x44;
    format[5] = 0xAC;
    std::vector<uint8_t> pcm, pcmFormat;
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_FALSE(SoundConvertToPcm(format, data, sizeof data, pcm, pcmFormat));
    // The tag says PCM, but the block ends right after it, so there is no rate or channel count to
    // convert by.
    EXPECT_FALSE(SoundConvertToPcm({1, 0}, data, sizeof data, pcm, pcmFormat));
}

TEST(Convert, SampleSoundTracksConvert) {
    const std::string dir = SamplesDir();
    if (dir.empty()) GTEST_SKIP() << "no samples";
    for (const char* name : {"tscc_oneminute.avi", "h264_ref_10.avi"}) {
        Sound s;
        ASSERT_TRUE(ReadSound(dir + "/" + name, s)) << name;
        std::vector<uint8_t> pcm, pcmFormat;
        ASSERT_TRUE(SoundConvertToPcm(s.format, s.data.data(), s.data.size(), pcm, pcmFormat)) << name;
        const auto theirs = FfmpegPcm(dir + "/" + name);
        // The margin is 1152 stereo samples of 16 bits, 4608 bytes.
        EXPECT_NEAR(double(pcm.size()), double(theirs.size()), 1152.0 * 4) << name;
    }
}

// MP3 frames carry their own channel mode: a recording whose microphone was
// switched has stereo frames, then mono ones, under one stereo header.
TEST(Convert, LayoutChangeMidStreamKeepsTheHeaderLayout) {
    const std::string dir = TestDir() + "/layout_change";
    std::filesystem::create_directories(dir);
    std::ofstream joined(dir + "/both.mp3", std::ios::binary);
    // The character before the colon is the channel count, the rest is the frequency. The stereo
    // part comes first, so the header made from the joined file says two channels.
    for (const char* part : {"2:440", "1:660"}) {
        const std::string channels(part, 1), mp3 = dir + "/part" + channels + ".mp3";
        // Without an info frame or an ID3 tag the parts hold sound frames alone and can be joined
        // byte by byte.
        ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=" + std::string(part + 2) +
                           ":sample_rate=22050:duration=0.4 -ac " + channels +
                           " -c:a libmp3lame -b:a 32k -write_xing 0 -id3v2_version 0 -f mp3 '" + mp3 + "'"));
        std::ifstream in(mp3, std::ios::binary);
        joined << in.rdbuf();
    }
    // Flushes the joined file before ffmpeg opens it.
    joined.close();
    const std::string path = dir + "/change.avi";
    // Copying the sound keeps the mono frames as they are; encoding it again would give them all
    // one layout.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=16x16:rate=10:duration=0.8 -f mp3 -i '" + dir +
                       "/both.mp3' -c:v rawvideo -pix_fmt bgr24 -c:a copy '" + path + "'"));
    Sound s;
    ASSERT_TRUE(ReadSound(path, s));
    ASSERT_EQ(Word(s.format, 2), 2);
    std::vector<uint8_t> pcm, pcmFormat;
    ASSERT_TRUE(SoundConvertToPcm(s.format, s.data.data(), s.data.size(), pcm, pcmFormat));
    EXPECT_EQ(Word(pcmFormat, 2), 2);
    const double seconds = double(pcm.size()) / (22050 * 2 * 2);
    // If the mono half came out with one channel, its 0.4 s would count as 0.2 s here and the
    // total would be near 0.6 s, outside the margin.
    EXPECT_NEAR(seconds, 0.8, 0.15);
    // The mono part plays on both sides at its own level: lavfi's sine peaks
    // at an eighth of full scale.
    auto peakOf = [&](size_t from, size_t to, bool& sidesEqual) {
        int peak = 0;
        // Rounds down to a whole left and right pair of 4 bytes; starting inside a pair would swap
        // or split the samples.
        for (size_t at = from / 4 * 4; at + 4 <= to; at += 4) {
            const int16_t left = int16_t(Word(pcm, at)), right = int16_t(Word(pcm, at + 2));
            sidesEqual = sidesEqual && left == right;
            peak = std::max(peak, std::abs(int(left)));
        }
        return peak;
    };
    bool stereoSidesEqual = true, monoSidesEqual = true;
    // The windows cover the middle of each half, from 1/8 to 3/8 and from 5/8 to 7/8, which keeps
    // them away from the encoder's delay, the join and the padded end.
    const int stereoPeak = peakOf(pcm.size() / 8, pcm.size() * 3 / 8, stereoSidesEqual);
    const int monoPeak = peakOf(pcm.size() * 5 / 8, pcm.size() * 7 / 8, monoSidesEqual);
    EXPECT_TRUE(monoSidesEqual);
    EXPECT_GT(stereoPeak, 1000);
    // 32768 / 8 is 4096, so peaks from 3696 to 4496 pass. A mono signal split in halves between
    // the sides would peak near 2048 and fail.
    EXPECT_NEAR(monoPeak, 32768 / 8, 400);
}

} // namespace
