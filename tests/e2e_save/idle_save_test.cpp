// The idle stretches of a screen recording cut out, deleted and the rest
// saved: an ordinary save, judged like every other.
#include <string>
#include <vector>

#include "app/shell.h"
#include "idle/idle.h"
#include "output_checks.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "project/editing.h"
#include "project/project.h"
#include "save_fixture.h"
#include "support/headless_program.h"
#include "support/screen_recording.h"

namespace {

// Adds nothing to the fixture; it gives the test a suite name of its own.
class IdleSave : public SaveProgram {};

} // namespace

TEST_F(IdleSave, DeletingTheIdleSegmentsLeavesAnOrdinarySave) {
    const std::string path = MakeFfmpegInput("idle_h264.avi", ScreenRecordingArgs("h264", 160, 120, 15));
    ASSERT_FALSE(path.empty());
    Drop({path});
    ChooseMenuCommand(IDM_IDLE_FIND);
    ASSERT_EQ(glIdleSuu, 3u) << BoxLog();
    // The expected result is taken from the segments before the deletion. A segment counts as idle
    // only when both its start and its length match one of the found stretches.
    PlayList kept;
    uint32_t idleFrames = 0;
    for (const Span& s : Segments()) {
        bool idle = false;
        for (uint32_t i = 0; i < glIdleSuu; ++i) idle |= s.start == glIdleStartInEl[i] && s.count == glIdleFrSuu[i];
        if (idle) idleFrames += s.count;
        if (!idle) kept.push_back(s);
    }

    // Drops the boxes shown so far, so that the single box expected below can only come from the
    // deletion.
    ClearShownMessageBoxes();
    ChooseMenuCommand(IDM_IDLE_DELETE);
    ASSERT_EQ(ShownMessageBoxes().size(), 1u) << BoxLog();
    EXPECT_NE(ShownMessageBoxes()[0].text.find("3 か所"), std::string::npos) << BoxLog();
    // The recording runs at 15 frames a second, so 45 idle frames would be reported as 3000 ms.
    EXPECT_NE(ShownMessageBoxes()[0].text.find(MsToTimeText(uint32_t(idleFrames * 1000.0 / 15))), std::string::npos)
        << BoxLog();
    EXPECT_EQ(Segments(), kept);

    PressSave(IDC_SAVE);
    const std::vector<std::string> outputs = Outputs();
    ASSERT_EQ(outputs.size(), 1u) << BoxLog();
    OutputRules rules;
    rules.gstreamer = true;
    // GstPictures receives this value as its decoder argument.
    rules.gstDecoder = "";
    CheckSavedOutput(outputs[0], kept, rules);
}
