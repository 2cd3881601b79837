// `state`: the project tables and both windows as one JSON object.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "destinations/destinations.h"
#include "export/export.h"
#include "idle/idle.h"
#include "platform/system.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "playback/playback.h"
#include "project/project.h"
#include "tools/batch/batch.h"
#include "tools/batch/json.h"

namespace {
// Four edges in the order left, top, right, bottom, not a width and height.
void WriteRect(JsonOut& j, const Rect& r) {
    j.BeginArray();
    j.Value(r.left);
    j.Value(r.top);
    j.Value(r.right);
    j.Value(r.bottom);
    j.EndArray();
}

void WriteUintArray(JsonOut& j, const uint32_t* values, uint32_t count) {
    j.BeginArray();
    for (uint32_t i = 0; i < count; ++i) j.Value(values[i]);
    j.EndArray();
}

void WriteElements(JsonOut& j) {
    j.BeginArray();
    for (int32_t slot = 0; slot < kMaxElements; ++slot) {
        // Empty slots are skipped, so an entry's place in the array can differ from its slot
        // number; the other tables refer to elements by slot.
        if (!LoadpAviFile[slot]) continue;
        j.BeginObject();
        j.Field("slot", slot);
        j.Field("path", LoadPath[slot]);
        j.Field("LoadFrSuu", LoadFrSuu[slot]);
        j.Field("LoadFps", LoadFps[slot]);
        j.Field("LoadWidth", LoadWidth[slot]);
        j.Field("LoadHeight", LoadHeight[slot]);
        j.Field("LoadWaveSize", LoadWaveSize[slot]);
        j.Field("LoadUseFrSuu", LoadUseFrSuu[slot]);
        j.Field("LoadNowIndex", LoadNowIndex[slot]);
        j.EndObject();
    }
    j.EndArray();
}

// The stretches the last idle search cut out.
void WriteIdleStretches(JsonOut& j) {
    j.BeginArray();
    for (uint32_t i = 0; i < glIdleSuu; ++i) {
        j.BeginObject();
        j.Field("element", glIdleElNum[i]);
        j.Field("firstFrame", glIdleStartInEl[i]);
        j.Field("frameCount", glIdleFrSuu[i]);
        const double fps = LoadFps[glIdleElNum[i]];
        // 45 frames at 30 fps give 1.5. A rate of zero gives 0.0, because the division would yield
        // infinity or NaN, which JsonOut prints as null.
        j.Field("seconds", fps > 0 ? double(glIdleFrSuu[i]) / fps : 0.0);
        j.EndObject();
    }
    j.EndArray();
}

// The keys "checked", "entries" and "selected" appear only on the kinds of control that have them,
// so a reader must allow for their absence.
void WriteControls(JsonOut& j, WindowId window) {
    j.BeginArray();
    for (WindowId c : ChildWindows(window)) {
        j.BeginObject();
        j.Field("id", GetDlgCtrlID(c));
        j.Field("class", GetWindowClassName(c));
        j.Field("text", GetWindowText(c));
        j.Key("rect");
        WriteRect(j, GetWindowRect(c));
        j.Field("visible", IsWindowVisible(c));
        j.Field("enabled", IsWindowEnabled(c));
        // The style is tested too, since check boxes share the Button class with push buttons.
        if (GetControlClass(c) == ControlClass::Button && (GetControlStyle(c) & CTL_CHECKBOX))
            j.Field("checked", ButtonGetCheck(c));
        if (GetControlClass(c) == ControlClass::ListBox) {
            j.Key("entries");
            j.BeginArray();
            for (int32_t i = 0; i < ListBoxCount(c); ++i) j.Value(ListBoxText(c, i));
            j.EndArray();
            j.Field("selected", ListBoxCurSel(c));
        }
        j.EndObject();
    }
    j.EndArray();
}

// The save's fixed working-file names that exist in the working folder now.
void WriteWorkingFiles(JsonOut& j) {
    std::vector<std::string> names = {kTemplateFile, kNewAviFile, kNewWavFile, kReWriteAviFile, kReWriteWavFile,
                                      kComAviFile};
    // Numbered names are probed from 0 to 49; a file with a higher number would not be listed.
    for (uint32_t n = 0; n < 50; ++n) names.push_back(ShortFileName(n));
    j.BeginArray();
    for (const std::string& name : names)
        if (FileExists(name)) j.Value(name);
    j.EndArray();
}

// Describes the most recent save from globals, with the result of its check nested under "verify".
void WriteLastSave(JsonOut& j) {
    j.BeginObject();
    j.Field("outcome", SaveOutcomeName(glLastSaveOutcome));
    j.Field("output", glLastSaveOutput);
    j.Field("steps", int64_t(SaveStepsTaken()));
    j.Key("verify");
    j.BeginObject();
    j.Field("ran", glLastVerify.ran);
    j.Field("verified", glLastVerify.verified);
    j.Field("frames", int64_t(glLastVerify.frames));
    j.Field("seams", glLastVerify.seams);
    // Infinity, the PSNR of identical pictures, has no JSON number and would come out as null, so
    // -1 stands for any value that is not finite. The field thus stays a number.
    j.Field("lowestPsnr", std::isfinite(glLastVerify.lowestPsnr) ? glLastVerify.lowestPsnr : -1.0);
    j.Field("failure", glLastVerify.failure);
    j.EndObject();
    j.EndObject();
}

// Bytes the wave device has played; -1 when none is open.
int64_t WaveDevicePosition() {
    uint32_t played = 0;
    // The handle is tested first, so the position is asked only of an open device. A failed query
    // also gives -1, which keeps both cases apart from a real position of 0.
    if (!glhWaveOut || waveOutGetPosition(glhWaveOut, &played) != MMSYSERR_NOERROR) return -1;
    return played;
}

// Adds its fields to the object the caller has open, without brackets of its own, so they appear
// at the top level of the state.
void WritePlayback(JsonOut& j) {
    j.Field("glPlaying", glPlaying);
    j.Field("glFastState", int32_t(glFastState));
    j.Field("glPlayStartIndex", glPlayStartIndex);
    j.Field("glPlayStartInEl", glPlayStartInEl);
    j.Field("glPlayStartByte", glPlayStartByte);
    j.Field("wavePosition", WaveDevicePosition());
}

void WriteWindow(JsonOut& j, const char* key, WindowId window) {
    j.Key(key);
    if (!window) {
        // A window that does not exist is the string "none" in place of an object, so a reader
        // must check the type before looking for fields.
        j.Value(std::string_view("none"));
        return;
    }
    j.BeginObject();
    j.Field("title", GetWindowText(window));
    j.Key("rect");
    WriteRect(j, GetWindowRect(window));
    j.Field("visible", IsWindowVisible(window));
    j.Field("topmost", IsWindowTopmost(window));
    j.Key("controls");
    WriteControls(j, window);
    j.EndObject();
}
}

// Builds the whole object in memory and prints it as one line, so several states in one run can be
// read line by line. Most keys carry the names of the globals they show, and renaming one changes
// the output that readers parse.
void BatchPrintState() {
    JsonOut j;
    j.BeginObject();
    j.Field("glKukanSuu", glKukanSuu);
    j.Key("glMarkPLIndex");
    // Marks have their own count because they include the end of the list: segments of 10 and 5
    // frames give marks 0, 10, 15, while the two tables below hold two entries each.
    WriteUintArray(j, glMarkPLIndex, glMarkSuu);
    j.Key("glKukanElNum");
    WriteUintArray(j, glKukanElNum, glKukanSuu);
    j.Key("glKukanStartInEl");
    WriteUintArray(j, glKukanStartInEl, glKukanSuu);
    j.Field("glMarkSuu", glMarkSuu);
    j.Field("glPlayListFrSuu", glPlayListFrSuu);
    j.Field("glNowIndex", glNowIndex);
    j.Field("glNowKukanNum", glNowKukanNum);
    j.Field("glNowElNum", glNowElNum);
    j.Field("glNowIndexInNowEl", glNowIndexInNowEl);
    j.Field("LoadedCount", LoadedCount);
    WritePlayback(j);
    j.Key("elements");
    WriteElements(j);
    j.Key("idleStretches");
    WriteIdleStretches(j);
    j.Field("glHozonSakiPath", glHozonSakiPath);
    j.Field("glNarrowMode", glNarrowMode);
    j.Field("TimelineTop", TimelineTop);
    j.Field("TimelineWidth", TimelineWidth);
    j.Field("glMainWndWidth", glMainWndWidth);
    j.Field("glMainWndHeight", glMainWndHeight);
    j.Field("PosMarkerX", PosMarkerX);
    j.Field("PosMarkerY", PosMarkerY);
    j.Field("glWaveOutDevice", glWaveOutDevice);
    j.Field("WaitCursorDepth", static_cast<int32_t>(WaitCursorDepth));
    j.Key("workingFiles");
    WriteWorkingFiles(j);
    j.Key("lastSave");
    WriteLastSave(j);
    WriteWindow(j, "main", MainWnd);
    // The destination window has the same layout as the main one, or "none" while HozonWnd is
    // zero.
    WriteWindow(j, "destination", HozonWnd);
    j.EndObject();
    std::printf("%s\n", j.Text().c_str());
    // Standard output into a pipe is normally buffered in blocks, so without the flush a waiting
    // reader might not see this state until later output or the exit.
    std::fflush(stdout);
}
