// Editable streams: cuts by frames and by sound samples, key-frame search
// across pieces, and saving a cut-out part unchanged.
#include <gtest/gtest.h>

#include "avi_test_util.h"

namespace {

// Distance between key frames. It has to match the "-g 7" in SetUp, since the tests expect keys at
// source frames 0, 7, 14 and so on up to 49.
constexpr int32_t kGop = 7;
// Divides evenly into 1764, so a cut at a video frame also falls on a whole sound sample.
constexpr int32_t kPerFrame = 44100 / 25;  // sound samples per video frame

// Makes a two-second source for each test, 50 video frames with mono sound, and opens its two
// streams separately. With "-bf 0" there are no B-frames, so chunks are stored in the order they
// are shown and chunk numbers can stand for frame numbers.
struct EditFixture : ::testing::Test {
    std::string src = ScratchPath("edit_src.avi");
    AviStream* video = nullptr;
    AviStream* sound = nullptr;
    void SetUp() override {
        ASSERT_TRUE(FfmpegWrite(src, "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 -f lavfi -i "
                                     "sine=frequency=300:sample_rate=44100:duration=2 -c:v mpeg4 -g 7 -bf 0 "
                                     "-c:a pcm_s16le"));
        ASSERT_EQ(AVIStreamOpenFromFile(&video, src, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE), 0);
        ASSERT_EQ(AVIStreamOpenFromFile(&sound, src, streamtypeAUDIO, 0, OF_READ_SHARE_DENY_WRITE), 0);
    }
    void TearDown() override {
        AVIStreamRelease(video);
        AVIStreamRelease(sound);
    }
};

// Reads one chunk in two steps: the first call, without a buffer, reports the size, and the second
// fills a buffer of that size. Comparing these bytes shows whether an edit kept the compressed
// frame unchanged.
std::vector<uint8_t> Chunk(AviStream* s, int32_t pos) {
    int32_t bytes = 0;
    AVIStreamRead(s, pos, 1, nullptr, 0, &bytes, nullptr);
    std::vector<uint8_t> b(static_cast<size_t>(bytes));
    AVIStreamRead(s, pos, 1, b.data(), bytes, &bytes, nullptr);
    return b;
}

// Works like Chunk but for a run of `count` samples, so the result is 2 * count bytes for this
// mono 16-bit sound.
std::vector<uint8_t> Samples(AviStream* s, int32_t start, int32_t count) {
    int32_t bytes = 0;
    AVIStreamRead(s, start, count, nullptr, 0, &bytes, nullptr);
    std::vector<uint8_t> b(static_cast<size_t>(bytes));
    AVIStreamRead(s, start, count, b.data(), bytes, &bytes, nullptr);
    return b;
}

TEST_F(EditFixture, CutReturnsTheRemovedRangeWithItsKeyFrames) {
    AviStream* edit = nullptr;
    ASSERT_EQ(CreateEditableStream(&edit, video), 0);
    AviStreamInfo info;
    AVIStreamInfo(video, &info);
    EXPECT_EQ(EditStreamSetInfo(edit, &info), 0);
    // Cuts source frames 14 to 33. Keys 14, 21 and 28 become frames 0, 7 and 14 of the cut part.
    int32_t start = 2 * kGop, length = 20;
    AviStream* cut = nullptr;
    ASSERT_EQ(EditStreamCut(edit, &start, &length, &cut), 0);
    EXPECT_EQ(AVIStreamLength(cut), 20);
    EXPECT_EQ(AVIStreamLength(edit), AVIStreamLength(video) - 20);
    // Positions are counted within the cut part. From 15 on there is no later key, because the
    // next one, source frame 35, lies outside the cut, so the search gives -1.
    struct {
        int32_t pos;
        uint32_t flags;
        int32_t want;
    } finds[] = {{0, FIND_KEY, 0}, {1, FIND_KEY, 0}, {7, FIND_KEY, 7}, {8, FIND_PREV_KEY, 7},
                 {1, FIND_NEXT_KEY, 7}, {7, FIND_NEXT_KEY, 7}, {15, FIND_NEXT_KEY, -1}, {19, FIND_PREV_KEY, 14}};
    for (const auto& f : finds) EXPECT_EQ(AVIStreamFindSample(cut, f.pos, f.flags), f.want) << f.pos << " " << f.flags;
    for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(Chunk(cut, i), Chunk(video, start + i)) << i;
    // What is left: frames 0..13, then 34.. of the source; 34 is no key frame,
    // so the key before it lies in the first piece.
    EXPECT_EQ(AVIStreamFindSample(edit, 14, FIND_KEY), 7);
    // Source frame 35 is the next key, and it has moved down by the 20 frames removed.
    EXPECT_EQ(AVIStreamFindSample(edit, 14, FIND_NEXT_KEY), 35 - 20);
    EXPECT_EQ(Chunk(edit, 14), Chunk(video, 34));
    AVIStreamRelease(cut);
    AVIStreamRelease(edit);
}

TEST_F(EditFixture, CutPiecesSaveUnchangedAndDecodeCleanly) {
    AviStream* ev = nullptr;
    AviStream* ea = nullptr;
    ASSERT_EQ(CreateEditableStream(&ev, video), 0);
    ASSERT_EQ(CreateEditableStream(&ea, sound), 0);
    // Takes three whole key-frame groups, frames 7 to 27, so the saved video begins with a key
    // frame and can be decoded without what came before. The sound covers the same time: 37044
    // samples from sample 12348.
    int32_t vs = kGop, vl = 21, as = kGop * kPerFrame, al = 21 * kPerFrame;
    AviStream* cv = nullptr;
    AviStream* ca = nullptr;
    ASSERT_EQ(EditStreamCut(ev, &vs, &vl, &cv), 0);
    ASSERT_EQ(EditStreamCut(ea, &as, &al, &ca), 0);
    EXPECT_EQ(AVIStreamLength(ca), 21 * kPerFrame);
    std::string out = ScratchPath("edit_out.avi");
    AviStream* streams[] = {cv, ca};
    ASSERT_EQ(AVISaveV(out, 2, streams, nullptr), 0);
    // The parts outlive the streams they were cut from.
    AVIStreamRelease(ev);
    AVIStreamRelease(ea);
    EXPECT_EQ(FfmpegDecodeErrors(out), "");
    EXPECT_EQ(FfprobeWarnings(out), "");
    AviStream* back = nullptr;
    AviStream* backSound = nullptr;
    ASSERT_EQ(AVIStreamOpenFromFile(&back, out, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE), 0);
    ASSERT_EQ(AVIStreamOpenFromFile(&backSound, out, streamtypeAUDIO, 0, OF_READ_SHARE_DENY_WRITE), 0);
    ASSERT_EQ(AVIStreamLength(back), 21);
    for (int32_t i = 0; i < 21; ++i) {
        EXPECT_EQ(Chunk(back, i), Chunk(video, kGop + i)) << i;
        // Searching backwards from a frame finds that same frame exactly when it is a key. Since
        // the part starts on a key, keys stay at multiples of 7.
        EXPECT_EQ(AVIStreamFindSample(back, i, FIND_KEY) == i, i % kGop == 0) << i;
    }
    EXPECT_EQ(Samples(backSound, 0, 21 * kPerFrame), Samples(sound, kGop * kPerFrame, 21 * kPerFrame));
    AVIStreamRelease(back);
    AVIStreamRelease(backSound);
    AVIStreamRelease(cv);
    AVIStreamRelease(ca);
}

TEST_F(EditFixture, CutIsClampedToTheStreamAndRefusesEmptyRanges) {
    AviStream* edit = nullptr;
    ASSERT_EQ(CreateEditableStream(&edit, video), 0);
    int32_t n = AVIStreamLength(video);
    // With 50 frames this asks for 100 from frame 45. The call shortens the cut to the 5 that
    // exist and writes that number back to `length`.
    int32_t start = n - 5, length = 100;
    AviStream* cut = nullptr;
    ASSERT_EQ(EditStreamCut(edit, &start, &length, &cut), 0);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(AVIStreamLength(cut), 5);
    AVIStreamRelease(cut);
    // Frame 53 lies past the end, so nothing can be cut. `cut` still holds the pointer released
    // above, so the null check below shows that the refused call cleared it.
    start = n + 3;
    length = 4;
    EXPECT_NE(EditStreamCut(edit, &start, &length, &cut), 0);
    EXPECT_EQ(cut, nullptr);
    AVIStreamRelease(edit);
}

// Where a paste lands: the frames the stream then shows, as source frame numbers.
struct PasteCase {
    const char* name;
    int32_t pos, from, length;   // paste `length` frames from `from` at `pos` into frames 0..9
    int32_t landed, pasted;      // what *pos and *length come back as
    std::vector<int32_t> frames;
};

TEST_F(EditFixture, PasteShowsTheSourcesFramesWhereAsked) {
    // A position past the end lands at the end: 40 becomes 10 in a ten-frame stream. A range that
    // runs out of the source is shortened: 9 frames from 48 give just 48 and 49.
    const PasteCase cases[] = {
        {"front", 0, 14, 3, 0, 3, {14, 15, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"inside a piece", 4, 21, 2, 4, 2, {0, 1, 2, 3, 21, 22, 4, 5, 6, 7, 8, 9}},
        {"past the end", 40, 7, 2, 10, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 7, 8}},
        {"source cut at its end", 10, 48, 9, 10, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 48, 49}},
    };
    ASSERT_EQ(AVIStreamLength(video), 50);
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.name);
        AviStream* edit = nullptr;
        ASSERT_EQ(CreateEditableStream(&edit, video), 0);
        // Removes frames 10 to 49, so each case pastes into a fresh stream that shows 0 to 9. The
        // null argument means that the removed part is not wanted.
        int32_t start = 10, length = 40;
        ASSERT_EQ(EditStreamCut(edit, &start, &length, nullptr), 0);
        int32_t pos = c.pos, pasted = -1;
        ASSERT_EQ(EditStreamPaste(edit, &pos, &pasted, video, c.from, c.length), 0);
        EXPECT_EQ(pos, c.landed);
        EXPECT_EQ(pasted, c.pasted);
        ASSERT_EQ(AVIStreamLength(edit), int32_t(c.frames.size()));
        for (size_t i = 0; i < c.frames.size(); ++i) {
            EXPECT_EQ(Chunk(edit, int32_t(i)), Chunk(video, c.frames[i])) << i;
            // Being a key goes with the source frame and not with its new place. In the "front"
            // case, position 0 shows frame 14 and is a key, while position 3 shows frame 0 and is
            // one too.
            bool key = c.frames[i] % kGop == 0;
            EXPECT_EQ(AVIStreamFindSample(edit, int32_t(i), FIND_KEY) == int32_t(i), key) << i;
        }
        AVIStreamRelease(edit);
    }
}

// Pieces of an editable stream paste as what they show; a sound stream or
// an empty range is refused and leaves the stream as it was.
TEST_F(EditFixture, PasteTakesEditablePiecesAndRefusesWhatDoesNotFit) {
    AviStream* edit = nullptr;
    ASSERT_EQ(CreateEditableStream(&edit, video), 0);
    int32_t start = 14, length = 10;
    AviStream* cut = nullptr;
    ASSERT_EQ(EditStreamCut(edit, &start, &length, &cut), 0); // edit: 0..13, 24..49; cut: 14..23
    int32_t pos = 0, pasted = 0;
    // The four frames span the gap in `edit`, so the paste has to take them from two separate
    // pieces.
    EXPECT_EQ(EditStreamPaste(cut, &pos, &pasted, edit, 12, 4), 0); // 12, 13, 24, 25 in front
    EXPECT_EQ(pasted, 4);
    const int32_t want[] = {12, 13, 24, 25, 14, 15};
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(Chunk(cut, i), Chunk(video, want[i])) << i;
    pos = 3;
    // Three refusals: sound into video, a range that starts one past the last source frame, and a
    // target that is not an editable stream. `pasted` held 4 from the paste that worked, so the
    // zero checked below was written by a refused call.
    EXPECT_NE(EditStreamPaste(cut, &pos, &pasted, sound, 0, 100), 0);
    EXPECT_NE(EditStreamPaste(cut, &pos, &pasted, video, 50, 1), 0);
    EXPECT_NE(EditStreamPaste(video, &pos, &pasted, edit, 0, 1), 0);
    EXPECT_EQ(pasted, 0);
    // Still the 10 frames cut plus the 4 pasted, so the refused calls added nothing.
    EXPECT_EQ(AVIStreamLength(cut), 14);
    AVIStreamRelease(edit);
    // The pasted pieces hold their sources: the cut part stays readable alone.
    EXPECT_EQ(Chunk(cut, 2), Chunk(video, 24));
    AVIStreamRelease(cut);
}

// Each sound sample counts as its own key, so a search in either direction stays where it is. One
// position past the last sample or frame there is nothing ahead to find, and the result is -1. For
// video, 13 goes back to 7 and 8 goes forward to 14.
TEST_F(EditFixture, SoundFindsEverySampleAsKey) {
    EXPECT_EQ(AVIStreamFindSample(sound, 123, FIND_KEY), 123);
    EXPECT_EQ(AVIStreamFindSample(sound, 123, FIND_NEXT_KEY), 123);
    EXPECT_EQ(AVIStreamFindSample(sound, AVIStreamLength(sound), FIND_NEXT_KEY), -1);
    EXPECT_EQ(AVIStreamFindSample(video, AVIStreamLength(video), FIND_NEXT_KEY), -1);
    EXPECT_EQ(AVIStreamFindSample(video, 13, FIND_PREV_KEY), 7);
    EXPECT_EQ(AVIStreamFindSample(video, 8, FIND_NEXT_KEY), 14);
}

} // namespace
