// The four save commands, the save routine that chooses between the
// writers, the clean-up of working files and the effect sounds.
#include <algorithm>
#include <string>
#include <vector>

#include "app/shell.h"
#include "destinations/destinations.h"
#include "display/display.h"
#include "export/export.h"
#include "platform/audio.h"
#include "platform/system.h"
#include "platform/window.h"
#include "playback/playback.h"
#include "project/editing.h"

SaveOutcome glLastSaveOutcome = SaveOutcome::None;
std::string glLastSaveOutput;

namespace {

constexpr const char* kSorry = "<(_ _)>すみません";
constexpr const char* kWholeVideoOnly = "この処理は1つの動画まるごとでないとダメです。";
constexpr const char* kSplitSaveCaption = "分割保存の条件に当てはまりません";

void SplitSaveRefused(const char* text) { MessageBox(MainWnd, text, kSplitSaveCaption, MB_OK | MB_TOPMOST); }

void DisableForSave() {
    WaitCursorSet();
    SaveRunBegin();
}

void EnableAfterSave() {
    WaitCursorEnd();
    SaveRunEnd();
}

// A cancelled save leaves nothing: the files it had finished go again.
int DropCancelled(const std::vector<std::string>& written) {
    for (const std::string& path : written)
        if (!path.empty()) DeleteFilePath(path);
    glLastSaveOutcome = SaveOutcome::Cancelled;
    glLastSaveOutput.clear();
    return 0;
}

// With "保存した後も閉じない" on, the project is put back as it was before
// the save and the box names the files written; else the program closes.
// A passed check of the output adds its line.
void ShowSavedAndClose(const std::string& written) {
    std::string verified = VerifiedLine();
    if (!verified.empty()) verified = "\r\n" + verified;
    if (glStayAfterSave) {
        ProjectKeepRestore();
        MessageBox(0, written + "\r\nに保存しました。" + verified, "（‘ v‘） 保存しました",
                   MB_OK | MB_TOPMOST | MB_ICONINFORMATION);
        return;
    }
    MessageBox(0, glHozonSakiPath + "に保存されます。" + verified, "（‘ v‘） このソフトは１度保存すると自動的に閉じます。",
               MB_OK | MB_TOPMOST | MB_ICONINFORMATION);
    SendMessage(MainWnd, WM_CLOSE, 0, 0);
}

// The WAV file written beside a separation's video file.
std::string SeparatedWave(const std::string& video) {
    return video.substr(0, video.size() - std::string("Video.avi").size()) + "Audio.wav";
}

void DeleteShortFiles(uint32_t k) {
    std::string s = ShortFileName(k);
    for (const std::string& name :
         {s, s + "DroppedCopy.avi", s + "DroppedCopy.aviVideo.avi", s + "DroppedCopy.aviAudio.wav"})
        DeleteFilePath(name);
}

// The whole output is the piece "Short0.avi": it goes to the destination as it is.
int MovePieceAsOutput() {
    std::string to = HozonOutputName();
    if (to.empty()) return 0;
    if (!MoveFileCopyAllowed(ShortFileName(0), to)) {
        SaveFailed(to + " に保存できませんでした。", "ZelkamEdit");
        return 0;
    }
    glLastSaveOutput = to;
    glLastSaveOutcome = SaveOutcome::Piece;
    PlayEffectSound("お.wav");
    return 1;
}

// One pass over the frames: the merge writes the output from the play list
// and "new.wav"; only a save without sound writes "new.avi".
int LosslessSave() {
    MergeResult merged = AviSoundMerge();
    AviHozonCleanUp();
    if (merged == MergeResult::Failed) return 0;
    glLastSaveOutcome = merged == MergeResult::Merged ? SaveOutcome::Merged : SaveOutcome::VideoOnly;
    if (merged == MergeResult::VideoOnly) PlayEffectSound("お.wav");
    PlayEffectSound("ヴェヴェ.wav");
    return 1;
}

int PlannedSave() {
    int32_t planned = AviEditPre();
    if (planned == 2) return MovePieceAsOutput();
    if (planned == 1) return LosslessSave();
    glLastSaveOutcome = SaveOutcome::PieceFailed;
    AviHozonCleanUp();
    return 0;
}

// The segment table holds segment k from glMarkPLIndex[k] to glMarkPLIndex[k + 1].
void KeepOnlySegment(uint32_t startInEl, uint32_t length) {
    glNowKukanNum = 0;
    glKukanStartInEl[0] = startInEl;
    glKukanSuu = 1;
    glMarkPLIndex[1] = length;
    glPlayListFrSuu = length;
}

int SplitSaveChecksPass() {
    if (LoadedCount != 1) {
        MessageBox(0, kWholeVideoOnly, kSorry, MB_OK | MB_TOPMOST);
        return 0;
    }
    if (glKukanSuu != 2) {
        SplitSaveRefused("<(_ _)> 区間数が条件に合いません。");
        return 0;
    }
    if (glKukanStartInEl[0] != 0) {
        SplitSaveRefused("<(_ _)> 最初の区間の先頭が元の動画の先頭になっていません。");
        return 0;
    }
    if (glKukanStartInEl[0] + glMarkPLIndex[2] != LoadFrSuu[glKukanElNum[0]]) {
        SplitSaveRefused("<(_ _)> 最後の区間の最後が元の動画の最後になっていません。");
        return 0;
    }
    return 1;
}

// The video alone, and the WAV beside it.
bool CheckSeparated(uint32_t el, int withSound) {
    const std::string& video = glLastSaveOutput;
    if (!CheckSavedAvi(video, {{LoadPath[el], 0, LoadFrSuu[el], int32_t(el)}}, false)) return false;
    return !withSound || CheckSavedWave(SeparatedWave(video), LoadPath[el]);
}

void Separate(int withSound) {
    PlaybackHalt();
    if (!IsOneWholeVideo()) {
        MessageBox(0, kWholeVideoOnly, kSorry, MB_OK | MB_TOPMOST);
        return;
    }
    if (!HozonSakiCheck()) return;
    ProjectKeepTake();
    DisableForSave();
    ChooseHozonMotoEl();
    uint32_t el = glNowElNum;
    int done = AviSeparateToVideoAndWave(el, withSound) && CheckSeparated(el, withSound);
    if (SaveCancelled() && glLastSaveOutcome == SaveOutcome::Separated)
        done = DropCancelled({glLastSaveOutput, withSound ? SeparatedWave(glLastSaveOutput) : ""});
    EnableAfterSave();
    if (!done) return;
    if (withSound) {
        PlayEffectSound("ひょい2.wav");
        SleepMs(100);
    }
    ShowSavedAndClose(withSound ? glLastSaveOutput + "\r\n" + SeparatedWave(glLastSaveOutput) : glLastSaveOutput);
}

} // namespace

const char* SaveOutcomeName(SaveOutcome outcome) {
    switch (outcome) {
    case SaveOutcome::None: return "none";
    case SaveOutcome::StreamEdit: return "stream-edit";
    case SaveOutcome::Merged: return "merged";
    case SaveOutcome::VideoOnly: return "video-only";
    case SaveOutcome::Piece: return "piece";
    case SaveOutcome::PieceFailed: return "piece-failed";
    case SaveOutcome::Separated: return "separated";
    case SaveOutcome::Failed: return "failed";
    case SaveOutcome::Cancelled: return "cancelled";
    }
    return "none";
}

void PlayEffectSound(const char* name) { PlaySoundFile(glBuhinFolder + "/" + name); }

// A writer that stops for a cancel goes the way of a failure, without the box.
void SaveFailed(const std::string& text, const std::string& caption) {
    if (SaveCancelled()) {
        glLastSaveOutcome = SaveOutcome::Cancelled;
        return;
    }
    glLastSaveOutcome = SaveOutcome::Failed;
    MessageBox(MainWnd, text, caption, MB_OK | MB_TOPMOST | MB_ICONERROR);
}

void SaveFrameUnreadable(uint32_t el, uint64_t frame) {
    SaveFailed(LoadPath[el] + " の " + std::to_string(frame) + " コマ目が読めませんでした。", "AviHozon");
}

int IsOneWholeVideo() {
    // The one element need not be in slot 0: a first file whose segments were
    // all deleted has freed it.
    return LoadedCount == 1 && glKukanSuu == 1 && glKukanStartInEl[0] == 0 &&
           LoadFrSuu[glKukanElNum[0]] == glMarkPLIndex[1];
}

void AviHozonCleanUp() {
    DeleteFilePath(kNewAviFile);
    DeleteFilePath(kNewWavFile);
    for (uint32_t k = 0; k < 50; ++k) DeleteShortFiles(k);
}

// The sound the output must carry: the merge's, or the one segment's own.
bool SavedWithSound() {
    if (glLastSaveOutcome == SaveOutcome::Merged) return true;
    return glLastSaveOutcome == SaveOutcome::StreamEdit && LoadpAviAudio[glKukanElNum[0]] != nullptr;
}

int AviHozon() {
    glLastSaveOutput.clear();
    std::vector<VerifySegment> plan = PlayListForVerify();
    ChooseHozonMotoEl();
    int32_t edited = AviKeyFrCutHozon();
    int saved = edited == 0 ? PlannedSave() : edited == 1;
    if (edited == 1) glLastSaveOutcome = SaveOutcome::StreamEdit;
    SaveProgressEnd();
    const int checked = saved && CheckSavedAvi(glLastSaveOutput, plan, SavedWithSound());
    if (SaveCancelled()) return DropCancelled({saved ? glLastSaveOutput : ""});
    return checked;
}

// Every save decodes with the frame getters and may change the tables, so a
// running preview or playback is ended first.
void SaveButtonClick() {
    PlaybackHalt();
    ProjectKeepTake();
    DisableForSave();
    if (glKukanSuu == 0) {
        MessageBox(MainWnd, "（；‘ v‘）/　動画がドロップされていないので保存するモノがありません", "保存する",
                   MB_OK | MB_TOPMOST);
        EnableAfterSave();
        return;
    }
    if (!UnlikeFormatsAccepted()) {
        EnableAfterSave();
        return;
    }
    int saved = HozonSakiCheck() && KeyFrameCutsCheck() && AviHozon();
    EnableAfterSave();
    glNowIndex = 0;
    ResolvePlayListIndex();
    if (saved) {
        ShowSavedAndClose(glLastSaveOutput);
        return;
    }
    // The user tries again from the project the save started from, without
    // planning's splits and pieces.
    ProjectKeepRestore();
}

void MuteButtonClick() { Separate(0); }
void SplitAvButtonClick() { Separate(1); }

void SplitSaveButtonClick() {
    PlaybackHalt();
    // A cut moved to a key frame must still split the video in two.
    if (!SplitSaveChecksPass() || !HozonSakiCheck() || !KeyFrameCutsCheck() || !SplitSaveChecksPass()) return;
    ProjectKeepTake();
    DisableForSave();
    uint32_t c = glMarkPLIndex[1];
    uint32_t n = glMarkPLIndex[2] - c;
    glKukanSuu = 1;
    glPlayListFrSuu = c;
    bool saved = AviHozon();
    const std::string first = glLastSaveOutput;
    if (saved) {
        KeepOnlySegment(c, n);
        saved = AviHozon();
    }
    if (SaveCancelled()) DropCancelled({first});
    EnableAfterSave();
    if (!saved) {
        ProjectKeepRestore();
        InvalidateWindow(MainWnd);
        return;
    }
    ShowSavedAndClose(first + "\r\n" + glLastSaveOutput);
}
