// What the user hears of the check of a saved file: one line in the
// completion box, or a box that names the file and what differs and offers
// to mark the file's name, so a broken file is never taken for a good one.
#include <cmath>
#include <cstdio>
#include <string>

#include "app/shell.h"
#include "destinations/destinations.h"
#include "export/export.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

constexpr const char* kCaption = "保存の検証";
constexpr const char* kFailedMark = "_検証失敗";
void (*gBeforeVerify)(const std::string&) = nullptr;

// "dir/nameE.avi" -> "dir/nameE_検証失敗.avi", then "..._検証失敗2.avi" while taken.
std::string MarkedName(const std::string& path) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
    std::string stem = path.substr(0, dot) + kFailedMark;
    std::string ext = path.substr(dot);
    std::string name = stem + ext;
    for (int n = 2; FileExists(name); ++n) name = stem + std::to_string(n) + ext;
    return name;
}

bool Report(const std::string& output, const VerifyResult& r) {
    glLastVerify = r;
    if (r.verified) return true;
    std::string text = output + " を読み直したところ、保存の結果が元の動画と合いません。\r\n" + r.failure +
                       "\r\n\r\nファイル名に「" + kFailedMark + "」を付けて残しますか？\r\n（いいえ：今の名前のまま残します）";
    if (MessageBox(MainWnd, text, kCaption, MB_YESNO | MB_ICONERROR | MB_TOPMOST) != IDYES) return false;
    std::string marked = MarkedName(output);
    if (MoveFileCopyAllowed(output, marked)) {
        glLastSaveOutput = marked;
        return false;
    }
    MessageBox(MainWnd, output + " の名前を変えられませんでした。", kCaption, MB_OK | MB_ICONERROR | MB_TOPMOST);
    return false;
}

bool Skipped() {
    glLastVerify = VerifyResult{};
    return !glVerifySaves;
}

} // namespace

// Anything but a leading "0" leaves the check on.
void LoadVerifySetting() {
    std::string text;
    glVerifySaves = !(FileReadAll(kVerifySettingFile, text) && text.rfind('0', 0) == 0);
}

void ToggleVerifySetting() {
    glVerifySaves = !glVerifySaves;
    const std::string text = glVerifySaves ? "1\r\n" : "0\r\n";
    FileWriteMy2(kVerifySettingFile, text.data(), text.size());
}

void SetBeforeVerifyHook(void (*hook)(const std::string& output)) { gBeforeVerify = hook; }

bool CheckSavedAvi(const std::string& output, const std::vector<VerifySegment>& plan, bool withSound) {
    if (Skipped()) return true;
    if (gBeforeVerify) gBeforeVerify(output);
    VerifyResult r = VerifySavedAvi(output, plan, withSound);
    // A cancelled check is no verdict: the save removes what it wrote.
    return !SaveCancelled() && Report(output, r);
}

bool CheckSavedWave(const std::string& wave, const std::string& source) {
    VerifyResult video = glLastVerify;
    if (Skipped()) return true;
    if (gBeforeVerify) gBeforeVerify(wave);
    VerifyResult r = VerifySavedWave(wave, source);
    if (!r.verified) return Report(wave, r);
    glLastVerify = video;
    return true;
}

std::string VerifiedLine() {
    const VerifyResult& r = glLastVerify;
    if (!r.ran || !r.verified) return "";
    std::string line = "検証済み：全 " + std::to_string(r.frames) + " コマを元と照合、継ぎ目 " +
                       std::to_string(r.seams) + " か所";
    if (std::isfinite(r.lowestPsnr)) {
        char db[128];
        std::snprintf(db, sizeof db, "（作り直したコマの最低 PSNR %.1f dB）", r.lowestPsnr);
        line += db;
    }
    return line;
}
