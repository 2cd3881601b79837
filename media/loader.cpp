// The AVI loader: one file becomes an element slot and a new segment.
#include <algorithm>
#include <climits>
#include <string>
#include <string_view>

#include "app/shell.h"
#include "display/display.h"
#include "media/audio.h"
#include "media/media.h"
#include "platform/avi.h"
#include "platform/system.h"
#include "platform/window.h"
#include "project/editing.h"
#include "project/project.h"

namespace {

const char* const kOpenCaption = "AVIFileOpen";

void LoadMessage(std::string_view text, std::string_view caption, uint32_t flags = MB_OK) {
    MessageBox(MainWnd, text, caption, flags);
}

void ShowLoadedLimit() {
    LoadMessage("読み込めるのは" + std::to_string(kMaxElements) + "個までです。", "ドロップの限界！");
}

// The first slot whose file is open under this exact path, or -1.
int32_t FindLoadedSlot(const std::string& path) {
    for (int32_t i = 0; i < kMaxElements; ++i) {
        if (LoadpAviFile[i] && !ElementHeldForUndo(uint32_t(i)) && LoadPath[i] == path) return i;
    }
    return -1;
}

// The first free slot; kMaxElements when every usable slot is filled.  Slots
// held for undo are given up (with the steps) before a load is refused.
uint32_t FindFreeSlot() {
    for (int32_t i = 0; i < kMaxElements; ++i) {
        if (!LoadpAviFile[i]) return static_cast<uint32_t>(i);
    }
    return ReleaseHeldElements() ? FindFreeSlot() : kMaxElements;
}


// A slot reused after a release still holds the sound of its last file;
// a silent file must not inherit it.
void ClearSoundFields(uint32_t slot) {
    LoadWaveFmt[slot] = WaveFormat{};
    ReleaseWave(slot);
    LoadWaveSize[slot] = 0;
    LoadWaveHdr[slot] = WaveHeader{};
    LoadWaveBytesPerFr[slot] = 0;
}

// Width, height and rate that the view and the timing can divide by; a
// damaged header gives zeros here.
bool FileInfoUsable(const AviFileInfo& info) {
    return info.width > 0 && info.height > 0 && info.rate > 0 && info.scale > 0;
}

// A frame size of 0 cannot be fitted; such a file is refused after its
// decoder check.
void FitIntoViewBox(uint32_t slot) {
    LoadScale[slot] = 0;
    if (LoadWidth[slot] <= 0 || LoadHeight[slot] <= 0) return;
    int32_t sakiWidth = kViewBoxWidth, sakiHeight = kViewBoxHeight;
    FitToBox(sakiWidth, sakiHeight, LoadWidth[slot], LoadHeight[slot]);
    LoadScale[slot] = static_cast<float>(sakiWidth) / static_cast<float>(LoadWidth[slot]);
}

void ShowCompressorList() {
    std::string list;
    for (const std::string& name : InstalledCompressors()) list += name + "\n";
    MessageBox(MainWnd, list, "現在インストールされているコーデック", MB_OK);
}

void ShowCodecMissing(uint32_t slot, bool forView) {
    LoadMessage("そのファイルを解凍するツールを検出できませんでした。", kOpenCaption);
    if (!forView) return;
    LoadMessage("コーデック=" + FourCCText(LoadStreamInfo[slot].fccHandler), kOpenCaption);
    LoadMessage("そのコーデックをインストール(無料)するか、別のコーデックに変換するかしてください。<(;_ _)>", kOpenCaption);
    LoadMessage("現在インストールされているコーデックは次のとおりです。", kOpenCaption);
    ShowCompressorList();
}

void WarnIfOtherFrameRate(uint32_t slot) {
    if (slot == 0 || LoadFps[slot] == LoadFps[0]) return;
    LoadMessage("一秒当たりのコマ数が前の動画と違うのできちんと作動しません。ご了承ください。", "<(_ _)>");
}

void ShowFpsReadOut(double fps) {
    std::string text = "★　１秒＝約" + std::to_string(static_cast<int64_t>(fps)) + "コマ";
    SetWindowText(GetDlgItem(MainWnd, IDC_FPS_TEXT), text);
}

void ReadSound(uint32_t slot) {
    if (!LoadpAviAudio[slot]) return;
    if (!GetAudioData(slot, LoadpAviAudio[slot], LoadWaveFmt[slot], LoadWaveSize[slot])) {
        LoadMessage("GetAudioData エラー", kOpenCaption);
    }
    // The play buffer is filled when playback starts.
    LoadWaveHdr[slot] = WaveHeader{};
    uint32_t perFrame = static_cast<uint32_t>(static_cast<float>(LoadWaveSize[slot]) / static_cast<float>(LoadFrSuu[slot]));
    if (perFrame % 2 == 1) ++perFrame;
    LoadWaveBytesPerFr[slot] = perFrame;
}

// No key frame after the current one: seeking means decoding from the start,
// so the view stops decoding while the marker is dragged.
void TickNoDrawIfFewKeys(uint32_t slot) {
    int32_t from = static_cast<int32_t>(glNowIndexInNowEl + 1);
    if (AVIStreamFindSample(LoadpAviVideo[slot], from, FIND_NEXT_KEY) != -1) return;
    ButtonSetCheck(GetDlgItem(MainWnd, IDC_NO_DRAW_DRAG), true);
    NoDrawWhileDrag = 1;
}

bool OpenFile(uint32_t slot, const std::string& path) {
    if (AVIFileOpen(&LoadpAviFile[slot], path, OF_READ_SHARE_DENY_WRITE) == AVIERR_OK && LoadpAviFile[slot]) return true;
    LoadpAviFile[slot] = nullptr;
    LoadMessage("open エラー", kOpenCaption);
    return false;
}

// File information, streams and the frame decoder.  False after the
// messages when the video cannot be shown.
bool OpenVideo(uint32_t slot, bool forView) {
    LoadFileInfo[slot] = AviFileInfo{};
    // Unreadable information (a frame size no codec makes among its causes)
    // leaves nothing the view could be sized from.
    if (AVIFileInfo(LoadpAviFile[slot], &LoadFileInfo[slot]) != AVIERR_OK) {
        LoadMessage("AVIFileInfo エラー", kOpenCaption);
        return false;
    }
    LoadWidth[slot] = static_cast<int32_t>(LoadFileInfo[slot].width);
    LoadHeight[slot] = static_cast<int32_t>(LoadFileInfo[slot].height);
    if (forView) FitIntoViewBox(slot);
    AVIFileGetStream(LoadpAviFile[slot], &LoadpAviVideo[slot], streamtypeVIDEO, 0);
    AVIFileGetStream(LoadpAviFile[slot], &LoadpAviAudio[slot], streamtypeAUDIO, 0);
    LoadStreamInfo[slot] = AviStreamInfo{};
    if (!LoadpAviVideo[slot] || AVIStreamInfo(LoadpAviVideo[slot], &LoadStreamInfo[slot]) != AVIERR_OK) {
        LoadMessage("AVIStreamInfo エラー", "AVIStreamInfo");
    }
    LoadpGetFrame[slot] = LoadpAviVideo[slot] ? AVIStreamGetFrameOpen(LoadpAviVideo[slot], 1) : nullptr;
    if (!LoadpGetFrame[slot]) {
        ShowCodecMissing(slot, forView);
        return false;
    }
    if (FileInfoUsable(LoadFileInfo[slot])) return true;
    LoadMessage("AVIFileInfo エラー", kOpenCaption);
    return false;
}

// Length, rate and read-outs.  False when the stream has no frame.
bool ReadTiming(uint32_t slot, bool forView) {
    int32_t length = AVIStreamLength(LoadpAviVideo[slot]);
    if (length <= 0) {
        LoadMessage("AVIStreamInfo エラー", "AVIStreamInfo");
        return false;
    }
    LoadFps[slot] = static_cast<double>(LoadFileInfo[slot].rate) / static_cast<double>(LoadFileInfo[slot].scale);
    if (forView) {
        WarnIfOtherFrameRate(slot);
        ShowFpsReadOut(LoadFps[slot]);
    }
    // A rate of one frame in weeks would not fit: the longest time the field holds.
    LoadMsPerFrame[slot] = static_cast<int32_t>(std::min(1000.0 / LoadFps[slot], double(INT32_MAX)));
    LoadFrSuu[slot] = static_cast<uint32_t>(length);
    return true;
}

// Opens the file into `slot` and reads what the element needs.  forView
// marks a load for the main view (AviLoad), which also fits the frame into
// the view box and updates the read-outs; a segment swap does neither.
// On failure the slot is left free.
int OpenElement(uint32_t slot, const std::string& path, bool forView) {
    ClearSoundFields(slot);
    if (!OpenFile(slot, path)) return 0;
    if (!OpenVideo(slot, forView) || !ReadTiming(slot, forView)) {
        ReleaseElementHandles(slot);
        return 0;
    }
    ReadSound(slot);
    ++LoadedCount;
    if (forView) TickNoDrawIfFewKeys(slot);
    return 1;
}

void RecomputeMaxFps() {
    MaxFps = static_cast<float>(LoadFps[0]);
    for (int32_t i = 0; i < kElementSlots; ++i) {
        if (LoadFps[i] != 0 && LoadFps[i] > MaxFps) MaxFps = static_cast<float>(LoadFps[i]);
    }
}

void PlaceAtSegment(uint32_t kukan) {
    glNowKukanNum = kukan;
    glNowIndex = glMarkPLIndex[kukan];
    PosMarkerX = PlayListIndexToX(glNowIndex);
}

// Where the first file of a drop goes: before the segment under the drop
// point when the point is on its left half, after it on its right half,
// at the end when it is on no segment.
void ChooseDropPlace(Point drop) {
    if (glKukanSuu == 0) {
        glNowKukanNum = 0;
        glNowIndex = 0;
        PosMarkerX = TimelineLeft;
        return;
    }
    uint32_t place = glKukanSuu;
    for (uint32_t i = 0; i < glKukanSuu; ++i) {
        Rect box = RegionBox(glhKukanRgn[i]);
        if (!PointInRectInclusive(box, drop.x, drop.y)) continue;
        int32_t mid = box.left + static_cast<int32_t>(static_cast<float>(box.right - box.left) / 2.0f);
        place = drop.x <= mid ? i : i + 1;
        break;
    }
    PlaceAtSegment(place);
}

void ChooseInsertPlace(Point drop) {
    if (DropFileIdx == 0) {
        ChooseDropPlace(drop);
        return;
    }
    PlaceAtSegment(glNowKukanNum + 1);
}

// The new segment shows the whole element.  False when the segment table
// refused it.
bool InsertElement(uint32_t slot) {
    uint32_t before = glKukanSuu;
    glInsElNum = slot;
    glInsStartInEl = 0;
    glInsFrSuu = LoadFrSuu[slot];
    KukanInsert();
    return glKukanSuu > before;
}

// An element that no segment took: undo its load.
void DropUnusedElement(uint32_t slot) {
    LoadElementRelease(slot);
    ClearSoundFields(slot);
}

void RemakeMotoDC(uint32_t slot) {
    if (glMotoDC[slot].hdc) ReleaseFileMapDC(glMotoDC[slot]);
    CreateFileMapDC(glMotoDC[slot], "glMotoDC ZelkamEdit", slot, LoadWidth[slot], LoadHeight[slot], 32);
    ForgetMotoDCFrame(slot);
}

// Steps 18 to 23 of a load: rate, place, insert, show.
int AddToPlayList(uint32_t slot, Point drop, bool alreadyLoaded) {
    RecomputeMaxFps();
    ChooseInsertPlace(drop);
    if (!InsertElement(slot)) {
        if (!alreadyLoaded) DropUnusedElement(slot);
        return 0;
    }
    RemakeMotoDC(slot);
    PlaceAtSegment(glNowKukanNum);
    LoadNowIndex[glNowElNum] = 0;
    // The insertion stepped one frame in and showed that frame's time: the
    // read-outs follow the position back to the segment's first frame.
    ResolvePlayListIndex();
    ShowNowIndex();
    DrawTimeline(nullptr);
    InvalidateWindow(MainWnd);
    ShowTotals();
    return 1;
}

void DisableWholeFileButtons() {
    EnableWindow(GetDlgItem(MainWnd, IDC_SPLIT_AV), false);
    EnableWindow(GetDlgItem(MainWnd, IDC_MUTE), false);
    EnableWindow(GetDlgItem(MainWnd, IDC_SPLIT_SAVE), false);
}

// Steps 5 to 16 of AviLoad: the slot is known and the wait cursor is on.
int OpenForView(const std::string& path, bool alreadyLoaded) {
    glNowElNum = glLoadNum;
    LoadPath[glLoadNum] = path;
    SetWindowText(GetDlgItem(MainWnd, IDC_FILE_PATH), PathFindFileName(path));
    return alreadyLoaded ? 1 : OpenElement(glLoadNum, path, true);
}

} // namespace

void FitToBox(int32_t& boxWidth, int32_t& boxHeight, int32_t frameWidth, int32_t frameHeight) {
    float boxRatio = static_cast<float>(boxWidth) / static_cast<float>(boxHeight);
    float frameRatio = static_cast<float>(frameWidth) / static_cast<float>(frameHeight);
    float scale = frameRatio > boxRatio ? static_cast<float>(boxWidth) / static_cast<float>(frameWidth)
                                        : static_cast<float>(boxHeight) / static_cast<float>(frameHeight);
    boxWidth = static_cast<int32_t>(static_cast<float>(frameWidth) * scale);
    boxHeight = static_cast<int32_t>(static_cast<float>(frameHeight) * scale);
}

int PointInRectInclusive(const Rect& r, int32_t x, int32_t y) {
    return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom ? 1 : 0;
}

// A refused load leaves the current element as it was, so that the view
// never shows a slot that holds no file.
int AviLoad(const std::string& path, Point drop) {
    if (glKukanSuu >= kMaxKukan) {
        KukanLimitMessage();
        return 0;
    }
    int32_t loaded = FindLoadedSlot(path);
    bool alreadyLoaded = loaded >= 0;
    glLoadNum = alreadyLoaded ? static_cast<uint32_t>(loaded) : FindFreeSlot();
    if (glLoadNum > 0) DisableWholeFileButtons();
    if (LoadedCount >= kMaxElements) {
        ShowLoadedLimit();
        return 0;
    }
    WaitCursorSet();
    uint32_t previousElNum = glNowElNum;
    int opened = OpenForView(path, alreadyLoaded);
    if (!opened || !AddToPlayList(glLoadNum, drop, alreadyLoaded)) {
        glNowElNum = previousElNum;
        WaitCursorEnd();
        return 0;
    }
    WaitCursorEnd();
    return 1;
}

int AviLoadKukanSwap(const std::string& path, uint32_t kukan) {
    glLoadNum = FindFreeSlot();
    if (LoadedCount >= kMaxElements) {
        ShowLoadedLimit();
        return 0;
    }
    WaitCursorSet();
    uint32_t previousElNum = glNowElNum;
    glNowElNum = glLoadNum;
    LoadPath[glLoadNum] = path;
    int opened = OpenElement(glLoadNum, path, false);
    if (!opened) {
        glNowElNum = previousElNum;
        WaitCursorEnd();
        return 0;
    }
    glKukanElNum[kukan] = glLoadNum;
    glKukanStartInEl[kukan] = 0;
    GoToPlayListIndex(glMarkPLIndex[kukan]);
    MakeSegmentThumbnail(glLoadNum, kukan);
    DrawTimeline(nullptr);
    InvalidateWindow(MainWnd);
    WaitCursorEnd();
    return 1;
}

std::string FourCCText(uint32_t code) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        if (c == 0) break;
        text += c;
    }
    return text;
}
