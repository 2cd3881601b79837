// Saves of every codec a screen recorder writes, with every kind of cut and
// every kind of sound, judged by ffprobe, ffmpeg and GStreamer: the output
// reads without a warning, copied pictures are the source's own, re-encoded
// ones are close to it, and the sound is the source's samples for each frame.
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "output_checks.h"
#include "outside_tools.h"
#include "project/project.h"
#include "save_fixture.h"
#include "support/fixture_tool.h"

namespace {

struct Codec {
    const char* name;
    const char* args;
    double minPsnr; // 0: lossless, re-encoded pictures must be identical
};

// RGB screen-recorder layouts for the lossless codecs, so a re-encode can be exact.
const Codec kCodecs[] = {
    {"mjpeg", "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p", 45},
    {"h264", "-c:v libx264 -preset veryfast -pix_fmt yuv420p -x264-params keyint=10:min-keyint=10:scenecut=0:bframes=2",
     45},
    {"xvid", "-c:v mpeg4 -vtag XVID -g 10 -q:v 2", 45},
    {"huffyuv", "-c:v huffyuv -pix_fmt rgb24", 0},
    {"utvideo", "-c:v utvideo -pix_fmt gbrp", 0},
    {"ffv1", "-c:v ffv1 -g 10 -pix_fmt bgr0", 0},
    {"zmbv", "-c:v zmbv -g 10 -keyint_min 10 -pix_fmt bgr0", 0},
    // Vector quantisers: every block of a decoded picture is coded again exactly.
    {"msvideo1", "-c:v msvideo1 -g 10 -keyint_min 10", 0},
    {"cinepak", "-c:v cinepak -g 10", 0},
    // 8-bit pictures with a colour table: every frame a key frame.
    {"pal8", "-c:v rawvideo -pix_fmt pal8", 0},
};

struct Sound {
    const char* name;
    const char* args; // nullptr: no sound stream
    bool compressed;
};

const Sound kSounds[] = {
    {"none", nullptr, false},
    {"pcm44", "-c:a pcm_s16le -ar 44100 -ac 2", false},
    {"pcm48mono", "-c:a pcm_s16le -ar 48000 -ac 1", false},
    {"mp3", "-c:a libmp3lame -ar 44100 -ac 2 -b:a 192k", true},
    {"adpcm", "-c:a adpcm_ima_wav -ar 44100 -ac 2", true},
};

enum class Cut { FromStart, HeadAtKey, HeadMidGop, MiddleDeleted, TwoFiles, SplitSave };
const Cut kCuts[] = {Cut::FromStart, Cut::HeadAtKey, Cut::HeadMidGop, Cut::MiddleDeleted, Cut::TwoFiles, Cut::SplitSave};

const char* CutName(Cut cut) {
    switch (cut) {
    case Cut::FromStart: return "FromStart";
    case Cut::HeadAtKey: return "HeadAtKey";
    case Cut::HeadMidGop: return "HeadMidGop";
    case Cut::MiddleDeleted: return "MiddleDeleted";
    case Cut::TwoFiles: return "TwoFiles";
    case Cut::SplitSave: return "SplitSave";
    }
    return "";
}

constexpr uint32_t kFrames = 90; // 3 s at 30 fps

struct MatrixCase {
    size_t codec, sound;
    Cut cut;
};

std::vector<MatrixCase> Cases() {
    std::vector<MatrixCase> cases;
    const size_t pcm44 = 1;
    for (size_t c = 0; c < std::size(kCodecs); ++c)
        for (Cut cut : kCuts) cases.push_back({c, pcm44, cut});
    // Every other sound with the intra codec and with the B-frame codec.
    for (size_t c : {size_t(0), size_t(1)})
        for (size_t s = 0; s < std::size(kSounds); ++s)
            for (Cut cut : kCuts)
                if (s != pcm44) cases.push_back({c, s, cut});
    return cases;
}

void PrintTo(const MatrixCase& c, std::ostream* os) {
    *os << kCodecs[c.codec].name << " " << kSounds[c.sound].name << " " << CutName(c.cut);
}

std::string CaseName(const ::testing::TestParamInfo<MatrixCase>& info) {
    return std::string(kCodecs[info.param.codec].name) + "_" + kSounds[info.param.sound].name + "_" +
           CutName(info.param.cut);
}

// Two different pictures and sounds for the two files of a join.
std::string MakeInput(const MatrixCase& c, char variant) {
    const Codec& codec = kCodecs[c.codec];
    const Sound& sound = kSounds[c.sound];
    std::string path = SaveProgram::InputPath(std::string(codec.name) + "_" + sound.name + "_" + variant + ".avi");
    if (std::filesystem::exists(path)) return path;
    std::string pattern = variant == 'a' ? "testsrc" : "testsrc2";
    std::string args = "-f lavfi -i " + pattern + "=size=160x120:rate=30:d=3";
    if (sound.args) {
        // Chirps: every sample position sounds different, so a shifted cut shows.
        std::string base = variant == 'a' ? "300" : "500";
        args += " -f lavfi -i 'aevalsrc=exprs=0.4*sin(2*PI*(" + base + "+200*t)*t)|0.4*sin(2*PI*(900-150*t)*t):s=48000:d=3'";
        args += " " + std::string(sound.args);
    }
    // Keeps ffmpeg from shifting the video by an empty first chunk for the MP3 encoder's delay.
    args += " " + std::string(codec.args) + " -avoid_negative_ts disabled";
    return FfmpegMake(args, path) ? path : "";
}

// Samples of one block or frame of the file's compressed sound.
int64_t SoundBlockSamples(const std::string& path) {
    AviStream* sound = nullptr;
    if (AVIStreamOpenFromFile(&sound, path, streamtypeAUDIO, 0, OF_READ_SHARE_DENY_WRITE) != AVIERR_OK) return 0;
    AviStreamInfo info;
    AVIStreamInfo(sound, &info);
    std::vector<uint8_t> format(16);
    int32_t size = int32_t(format.size());
    AVIStreamReadFormat(sound, 0, format.data(), &size);
    AVIStreamRelease(sound);
    const uint32_t samplesPerSec = format[4] | format[5] << 8 | format[6] << 16 | uint32_t(format[7]) << 24;
    return info.rate ? int64_t((uint64_t(info.scale) * samplesPerSec + info.rate / 2) / info.rate) : 0;
}

uint32_t FirstKeyFrom(const std::vector<bool>& keys, uint32_t from) {
    for (uint32_t f = from; f < keys.size(); ++f)
        if (keys[f]) return f;
    return from;
}

class SaveMatrix : public SaveProgram, public ::testing::WithParamInterface<MatrixCase> {
protected:
    // Makes the cut of the case; returns the play list of each output file.
    std::vector<PlayList> MakeCut(Cut cut, const std::string& a, const std::string& b) {
        std::vector<bool> keys = KeyFrames(a);
        uint32_t key = FirstKeyFrom(keys, 25);
        switch (cut) {
        case Cut::FromStart:
            CutAt(40);
            DeleteSegmentAt(40);
            return {{{a, 0, 40}}};
        case Cut::HeadAtKey:
            CutAt(key);
            DeleteSegmentAt(0);
            return {{{a, key, kFrames - key}}};
        case Cut::HeadMidGop:
            CutAt(key + 4);
            DeleteSegmentAt(0);
            return {{{a, key + 4, kFrames - key - 4}}};
        case Cut::MiddleDeleted:
            CutAt(23);
            CutAt(57);
            DeleteSegmentAt(23);
            return {{{a, 0, 23}, {a, 57, kFrames - 57}}};
        case Cut::TwoFiles: return {{{a, 0, kFrames}, {b, 0, kFrames}}};
        case Cut::SplitSave:
            CutAt(45);
            return {{{a, 0, 45}}, {{a, 45, kFrames - 45}}};
        }
        return {};
    }
};

TEST_P(SaveMatrix, OutputReadsCleanlyAndHoldsTheSourcesFramesAndSound) {
    const MatrixCase& c = GetParam();
    std::string a = MakeInput(c, 'a');
    std::string b = c.cut == Cut::TwoFiles ? MakeInput(c, 'b') : "";
    ASSERT_FALSE(a.empty());
    std::vector<std::string> drop = {a};
    if (!b.empty()) drop.push_back(b);
    Drop(drop);
    ASSERT_EQ(glKukanSuu, drop.size()) << BoxLog();
    ASSERT_EQ(LoadFrSuu[0], kFrames);

    std::vector<PlayList> outputs = MakeCut(c.cut, a, b);
    PlayList all;
    for (const PlayList& list : outputs) all.insert(all.end(), list.begin(), list.end());
    ASSERT_EQ(Segments(), all) << "the cuts did not make the intended play list";

    PressSave(c.cut == Cut::SplitSave ? 1026 : 1018);
    std::vector<std::string> saved = Outputs();
    ASSERT_EQ(saved.size(), outputs.size()) << BoxLog();
    OutputRules rules;
    rules.minReencodePsnr = kCodecs[c.codec].minPsnr;
    rules.gstreamer = true;
    if (std::string(kCodecs[c.codec].name) != "mjpeg") rules.gstDecoder = "";
    rules.compressedSound = kSounds[c.sound].compressed;
    const std::vector<bool> keys = KeyFrames(a);
    for (size_t i = 0; i < saved.size(); ++i) {
        // One span from a key frame is cut out of the streams: compressed sound in whole blocks.
        const bool cutOut = outputs[i].size() == 1 && keys[outputs[i][0].start];
        rules.soundBlock = rules.compressedSound && cutOut ? SoundBlockSamples(a) : 0;
        CheckSavedOutput(saved[i], outputs[i], rules);
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, SaveMatrix, ::testing::ValuesIn(Cases()), CaseName);

// Saves with the save button: one output, every kept picture the source's exactly.
class ExactSave : public SaveProgram {
protected:
    void SaveAndCheckExactly(const PlayList& kept, std::string& output) {
        PressSave(1018);
        std::vector<std::string> saved = Outputs();
        ASSERT_EQ(saved.size(), 1u) << BoxLog();
        OutputRules rules;
        rules.minReencodePsnr = 0;
        CheckSavedOutput(saved[0], kept, rules);
        output = saved[0];
    }
};

// 8-bit video whose colour table changes before frames 3 and 6: a save that
// jumps over both changes must still give every kept frame its colours.
class PalettedSave : public ExactSave {};

TEST_F(PalettedSave, OutputReadsCleanlyAndKeepsEveryFramesColours) {
    std::string a = SaveProgram::InputPath("paletted_changes.avi");
    ASSERT_TRUE(std::filesystem::exists(a) || RunFixtureTool(a, kPalettedFixture)) << "zk-fixture not built";
    Drop({a});
    ASSERT_EQ(glKukanSuu, 1u) << BoxLog();
    ASSERT_EQ(LoadFrSuu[0], 9u);
    CutAt(2);
    CutAt(7);
    DeleteSegmentAt(2);
    const PlayList kept = {{a, 0, 2}, {a, 7, 2}};
    ASSERT_EQ(Segments(), kept);
    std::string saved;
    ASSERT_NO_FATAL_FAILURE(SaveAndCheckExactly(kept, saved));
    // GStreamer's avidemux hands a palette change on as a buffer of its own,
    // as it does for the source's two: four pictures and the one change
    // written where the play list jumps.
    std::string log;
    EXPECT_EQ(GstPictures(saved, "", log), 5) << log;
}

// A real MS Video 1 recording (one key frame, then delta frames only) cut off
// its key frame: every picture of the output is the source's, exactly.
class SampleSave : public ExactSave {};

TEST_F(SampleSave, MsVideo1CutOffItsKeyFrameKeepsEveryPicture) {
    const char* samples = std::getenv("ZK_SAMPLES");
    const std::string a = std::string(samples ? samples : "") + "/msvideo1_clock-cram16.avi";
    if (!std::filesystem::exists(a)) GTEST_SKIP() << "no samples";
    Drop({a});
    ASSERT_EQ(glKukanSuu, 1u) << BoxLog();
    CutAt(10);
    DeleteSegmentAt(0);
    const PlayList kept = {{a, 10, 20}};
    ASSERT_EQ(Segments(), kept);
    std::string saved;
    SaveAndCheckExactly(kept, saved);
}

} // namespace
