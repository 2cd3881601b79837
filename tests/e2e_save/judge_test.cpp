// The judge itself: it passes a faithful copy and catches the faults a save
// could make, so a green matrix means something.
#include <gtest/gtest-spi.h>

#include "output_checks.h"
#include "outside_tools.h"
#include "save_fixture.h"

namespace {

std::string gSource, gSuspect;

class Judge : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gSource = SaveProgram::InputPath("judge_source.avi");
        FfmpegMake("-f lavfi -i testsrc=size=64x48:rate=30:d=1 -f lavfi "
                   "-i 'aevalsrc=exprs=0.4*sin(2*PI*(300+200*t)*t)|0.3*sin(2*PI*900*t):s=44100:d=1' "
                   "-c:v mjpeg -q:v 2 -c:a pcm_s16le",
                   gSource);
    }
    // The source made again by ffmpeg with `args`, as if a save had written it.
    static void Suspect(const std::string& name, const std::string& args) {
        gSuspect = SaveProgram::InputPath(name);
        ASSERT_TRUE(FfmpegMake("-i " + Quoted(gSource) + " " + args, gSuspect));
    }
    static void JudgeWhole() {
        CheckSavedOutput(gSuspect, {{gSource, 0, 30}}, OutputRules{});
    }
    // What the judge complained of, without failing this test.
    static std::string Complaints() {
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            JudgeWhole();
        }
        std::string all;
        for (int i = 0; i < results.size(); ++i) all += results.GetTestPartResult(i).message() + std::string("\n");
        return all;
    }
};

TEST_F(Judge, PassesAStreamCopyOfTheSource) {
    Suspect("copy.avi", "-c copy");
    JudgeWhole();
}

TEST_F(Judge, CatchesSoundTenSamplesLate) {
    Suspect("late.avi", "-c:v copy -af adelay=delays=10S:all=1 -c:a pcm_s16le");
    EXPECT_NE(Complaints().find("10 samples off"), std::string::npos);
}

TEST_F(Judge, CatchesCopiedPicturesThatWereReEncoded) {
    Suspect("reencoded.avi", "-c:v mjpeg -q:v 8 -c:a copy");
    EXPECT_NE(Complaints().find("30 copied pictures differ from their source"), std::string::npos);
}

TEST_F(Judge, CatchesAMissingPicture) {
    Suspect("short.avi", "-c copy -frames:v 29");
    std::string said = Complaints();
    EXPECT_NE(said.find("pictures decoded by ffmpeg"), std::string::npos) << said;
    EXPECT_NE(said.find("picture ends at sample 44100"), std::string::npos) << said;
}

} // namespace
