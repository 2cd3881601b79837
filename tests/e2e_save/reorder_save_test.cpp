// Saves of recordings whose chunks are not stored in the order their
// pictures are shown (B-frames), or whose index flags a delta frame as a key
// frame, cut at a key frame, off one, just before one, joined with a second
// file and split in two inside one file: every output picture is the source's picture at the same
// place, none missing, none twice, the copied ones bit for bit.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "outside_tools.h"
#include "project/project.h"
#include "save_fixture.h"
#include "support/key_flag.h"

namespace {

struct Recording {
    const char* name;
    const char* args;   // ffmpeg's encoder arguments; nullptr: the sample file
    const char* sample; // file in the samples folder
    uint32_t lie = 0;   // a delta frame flagged as a key frame, where the cuts then go; 0: none
};

// testsrc2 moves in every picture, so a picture one place off shows.
const Recording kRecordings[] = {
    {"mpeg4_bframes_open_gop", "-c:v mpeg4 -vtag XVID -g 30 -bf 2 -q:v 2", nullptr},
    {"mpeg4_bframes_closed_gop", "-c:v mpeg4 -vtag XVID -g 30 -bf 2 -flags +cgop -sc_threshold 1000000000 -q:v 2", nullptr},
    {"mpeg4_no_bframes", "-c:v mpeg4 -vtag XVID -g 30 -q:v 2", nullptr},
    {"h264_bframes", "-c:v libx264 -preset veryfast -pix_fmt yuv420p -x264-params keyint=30:scenecut=0:bframes=3",
     nullptr},
    {"h264_bframes_open_gop",
     "-c:v libx264 -preset veryfast -pix_fmt yuv420p -x264-params keyint=30:scenecut=0:bframes=3:open-gop=1", nullptr},
    {"mpeg4_packed_sample", nullptr, "mpeg4_packed_bframes.avi"},
    {"mpeg4_flagged_p_vop", "-c:v mpeg4 -vtag XVID -g 30 -bf 0 -q:v 2", nullptr, 28},
    {"h264_flagged_p_slices", "-c:v libx264 -preset veryfast -pix_fmt yuv420p -x264-params keyint=30:scenecut=0:bframes=0",
     nullptr, 28},
    // What ffmpeg makes of an RGB source by default: full chroma, with sound.
    {"h264_444_bframes_sound", "-f lavfi -i sine=r=44100:d=3 -c:a pcm_s16le -c:v libx264 -pix_fmt yuv444p -g 30 -bf 2",
     nullptr},
};

enum class Cut { AtKey, OffKey, EndBeforeKey, Join, SplitOffKey };
const Cut kCuts[] = {Cut::AtKey, Cut::OffKey, Cut::EndBeforeKey, Cut::Join, Cut::SplitOffKey};

const char* CutName(Cut cut) {
    switch (cut) {
    case Cut::AtKey: return "AtKey";
    case Cut::OffKey: return "OffKey";
    case Cut::EndBeforeKey: return "EndBeforeKey";
    case Cut::Join: return "Join";
    case Cut::SplitOffKey: return "SplitOffKey";
    }
    return "";
}

struct ReorderCase {
    size_t recording;
    Cut cut;
};

std::vector<ReorderCase> Cases() {
    std::vector<ReorderCase> cases;
    for (size_t r = 0; r < std::size(kRecordings); ++r)
        for (Cut cut : kCuts) cases.push_back({r, cut});
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<ReorderCase>& info) {
    return std::string(kRecordings[info.param.recording].name) + "_" + CutName(info.param.cut);
}

std::string SamplesDir() {
    const char* env = std::getenv("ZK_SAMPLES");
    return env ? env : "";
}

// The file of a recording; `variant` 'b' is a second, different one.
std::string MakeRecording(const Recording& r, char variant) {
    const std::string path = SaveProgram::InputPath(std::string(r.name) + "_" + variant + ".avi");
    if (std::filesystem::exists(path)) return path;
    if (!r.args) {
        const std::string sample = SamplesDir() + "/" + r.sample;
        if (!std::filesystem::exists(sample)) return "";
        std::filesystem::copy_file(sample, path);
        return path;
    }
    const std::string pattern = variant == 'a' ? "testsrc2" : "testsrc";
    if (!FfmpegMake("-f lavfi -i " + pattern + "=size=160x120:rate=30:d=3 " + r.args, path)) return "";
    return !r.lie || FlagAsKey(path, r.lie) ? path : "";
}

// Key-frame flag of every picture in the order shown, as the decoder tells
// it from the bitstream.
std::vector<bool> KeyPictures(const std::string& path) {
    const ToolRun run =
        RunTool("ffprobe -v error -select_streams v:0 -show_entries frame=key_frame -of csv=p=0 " + Quoted(path));
    std::vector<bool> keys;
    std::istringstream lines(run.out);
    // Lines of side data (empty here) come between the pictures.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && (line[0] == '0' || line[0] == '1')) keys.push_back(line[0] == '1');
    return keys;
}

// Where the cuts go: the first key picture from frame 25 on, else frame 9.
uint32_t CutKey(const std::vector<bool>& keys) {
    for (uint32_t f = 25; f < keys.size(); ++f)
        if (keys[f]) return f;
    return 9;
}

class ReorderSave : public SaveProgram, public ::testing::WithParamInterface<ReorderCase> {
protected:
    PlayList MakeCut(Cut cut, const std::string& a, const std::string& b, uint32_t key, uint32_t frames) {
        switch (cut) {
        case Cut::AtKey:
            CutAt(key);
            DeleteSegmentAt(0);
            return {{a, key, frames - key}};
        case Cut::OffKey:
            CutAt(key + 4);
            DeleteSegmentAt(0);
            return {{a, key + 4, frames - key - 4}};
        case Cut::EndBeforeKey:
            CutAt(key);
            DeleteSegmentAt(key);
            return {{a, 0, key}};
        case Cut::Join:
            CutAt(key + 4);
            CutAt(frames + key);
            DeleteSegmentAt(frames + key);
            DeleteSegmentAt(0);
            return {{a, key + 4, frames - key - 4}, {b, 0, key}};
        case Cut::SplitOffKey: {
            // Both halves kept, the second starting off a key frame and
            // ending halfway to the file's end, inside a later GOP.
            const uint32_t end = key + 2 + (frames - key - 2) / 2;
            CutAt(key + 2);
            CutAt(end);
            DeleteSegmentAt(end);
            return {{a, 0, key + 2}, {a, key + 2, end - key - 2}};
        }
        }
        return {};
    }
};

// PSNR of output picture o against source picture f.
double PsnrAt(const Pictures& out, size_t o, const Pictures& src, size_t f) {
    return Psnr(out.bytes.data() + o * out.frameBytes, src.bytes.data() + f * src.frameBytes, out.frameBytes);
}

// Each picture close to its source picture and closer to it than to the
// pictures beside it; pictures from the span's first key picture on, up to
// the last few (B-frames at a cut may be re-encoded), are copies.
void CheckSpan(const Pictures& out, size_t& o, const Span& span, const Pictures& src, const std::vector<bool>& keys,
               const std::string& name) {
    const uint32_t end = span.start + span.count;
    uint32_t copyFrom = span.start;
    while (copyFrom < end && copyFrom > 0 && !keys[copyFrom]) ++copyFrom;
    const uint32_t copyEnd = end == src.Count() ? end : end - std::min<uint32_t>(end - copyFrom, 3);
    for (uint32_t f = span.start; f < end && o < out.Count(); ++f, ++o) {
        const double psnr = PsnrAt(out, o, src, f);
        if (f >= copyFrom && f < copyEnd) {
            EXPECT_EQ(psnr, 999) << name << " picture " << o << " (frame " << f << ")";
        }
        EXPECT_GE(psnr, 45) << name << " picture " << o << " (frame " << f << ")";
        for (uint32_t g = f > 2 ? f - 2 : 0; g <= f + 2 && g < src.Count(); ++g)
            if (g != f) {
                EXPECT_GT(psnr, PsnrAt(out, o, src, g)) << name << " picture " << o << " is frame " << g << "'s";
            }
    }
}

TEST_P(ReorderSave, EveryPictureIsTheSourcesPictureAtItsPlace) {
    const ReorderCase& c = GetParam();
    const Recording& r = kRecordings[c.recording];
    const std::string a = MakeRecording(r, 'a');
    if (a.empty() && !r.args) GTEST_SKIP() << "no samples folder";
    ASSERT_FALSE(a.empty());
    const std::string b = c.cut == Cut::Join ? MakeRecording(r, r.args ? 'b' : 'c') : "";
    std::vector<std::string> drop = {a};
    if (!b.empty()) drop.push_back(b);
    Drop(drop);
    ASSERT_EQ(glKukanSuu, drop.size()) << BoxLog();
    const std::vector<bool> keys = KeyPictures(a);
    const uint32_t frames = LoadFrSuu[0];
    ASSERT_EQ(frames, keys.size());
    // Key-frame navigation lands on the pictures the bitstream makes key frames.
    for (uint32_t f = 0; f < frames; ++f)
        EXPECT_EQ(AVIStreamFindSample(LoadpAviVideo[0], int32_t(f), FIND_KEY) == int32_t(f), keys[f]) << "frame " << f;

    const PlayList list = MakeCut(c.cut, a, b, r.lie ? r.lie : CutKey(keys), frames);
    ASSERT_EQ(Segments(), list) << "the cuts did not make the intended play list";
    PressSave(1018);
    const std::vector<std::string> saved = Outputs();
    ASSERT_EQ(saved.size(), 1u) << BoxLog();
    EXPECT_EQ(FfmpegDecodeErrors(saved[0]), "");
    const VideoProbe probe = ProbeVideo(a);
    const std::string pixFmt = ComparisonPixFmt(probe.pixFmt);
    const Pictures out = DecodePictures(saved[0], pixFmt, probe.width, probe.height);
    uint32_t total = 0;
    for (const Span& s : list) total += s.count;
    ASSERT_EQ(out.Count(), total) << "pictures ffmpeg decodes from " << saved[0];
    size_t o = 0;
    for (const Span& s : list)
        CheckSpan(out, o, s, DecodePictures(s.source, pixFmt, probe.width, probe.height), KeyPictures(s.source),
                  saved[0]);
}

INSTANTIATE_TEST_SUITE_P(Recordings, ReorderSave, ::testing::ValuesIn(Cases()), CaseName);

} // namespace
