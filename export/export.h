// Save and export: the four save commands, the header template, edit
// planning, the lossless writer, the re-encoding writer, the stream-edit
// save, separation and the WAV writer, working-file names and the sound
// assembly and merge.  Everything runs on the window thread, inside the
// command that started the save, which pumps the window between chunks
// (see "a save beside the window"): no other thread reads or writes the
// tables a save changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/avi.h"
#include "platform/system.h"
#include "project/project.h"

// --- working files (current directory) ------------------------------------
constexpr const char* kTemplateFile = "Video.avi";
constexpr const char* kNewAviFile = "new.avi";
constexpr const char* kNewWavFile = "new.wav";
constexpr const char* kReWriteAviFile = "AviCreateByReWriting.avi";
constexpr const char* kReWriteWavFile = "AviCreateByReWriting.wav";
constexpr const char* kComAviFile = "com.avi";
// "Short" + n + ".avi"
std::string ShortFileName(uint32_t num);

// --- save commands ---------------------------------------------------------
void SaveButtonClick();      // 1018 "保存"
void MuteButtonClick();      // 1048 "無音にする(無劣化)"
void SplitAvButtonClick();   // 1019 "音と映像に分割(無劣化)"
void SplitSaveButtonClick(); // 1026 "分割保存(2区間→2つのファイルに）"

// 1 when the output was written; 0 when the save failed (the user has seen
// why, and nothing partial is left in the destination).
int AviHozon();
int IsOneWholeVideo();
// Deletes every working file a lossless save makes (fixed names).
void AviHozonCleanUp();
// At start-up: the temporary files and working files of a save that was
// killed (single instance: no save of this program runs now).
void RemoveSaveLeftovers();
// name is one of the sounds of "部品", written as "\お.wav" etc.
void PlayEffectSound(const char* name);

// What the last save did, for the batch driver's `state`.
enum class SaveOutcome { None, StreamEdit, Merged, VideoOnly, Piece, PieceFailed, Separated, Failed, Cancelled };
extern SaveOutcome glLastSaveOutcome;
extern std::string glLastSaveOutput; // path of the last output written, "" when none
const char* SaveOutcomeName(SaveOutcome outcome);

// Failure of a writer that the user must hear of: shows the box and marks
// the save failed.  The writers leave nothing under an output's name when
// they fail, so nothing is deleted here.
void SaveFailed(const std::string& text, const std::string& caption);
// The same for frame `frame` of element el that cannot be read.
void SaveFrameUnreadable(uint32_t el, uint64_t frame);

// --- unlike-format joins -------------------------------------------------------
// The element's video format block, empty when it cannot be read.
std::vector<uint8_t> ElementVideoFormat(uint32_t el);
// True when element el's chunks cannot be copied under glHozonMotoEl's format
// block (codec, frame size, bit depth or the codec's extra data differ).
bool VideoFormatUnlike(uint32_t el);
// 1 when every element of the play list has glHozonMotoEl's video format, or
// the user agreed to have the unlike segments re-encoded into it; 0 when the
// user cancelled (nothing was written, nothing changed).
int UnlikeFormatsAccepted();

// Before a save: 1 when every head the save needs can be encoded, or the
// user let the cuts of those that cannot move back to key frames; 0 when
// the user cancelled (nothing changed, the outcome is Cancelled).
int KeyFrameCutsCheck();

// --- header template -------------------------------------------------------
extern int32_t glMoviPos;
// Position of 'movi' in the first 4000 bytes of `path`, read into `buffer`; 0 on failure.
int32_t AviHeaderRead(std::vector<uint8_t>& buffer, const std::string& path);
// "Video.avi" from element 0's video stream, read into glAviHeaderBuf and
// deleted again.  0 after "AviHeaderRead 失敗".
int AviTemplateStep();

// --- edit planning ----------------------------------------------------------
// Frames of segment k (glMarkPLIndex[k] .. glMarkPLIndex[k + 1]).
uint32_t KukanLength(uint32_t k);
// Frames from segment k's start that the save re-encodes: 0 when it starts
// on a key frame.
uint32_t KukanHeadLength(uint32_t k);
// 0 failure, 1 planned (the lossless writer runs next), 2 the whole output is "Short0.avi".
int32_t AviEditPre();
// 1 when the range plays the piece (or is empty); 0 after a message.
int32_t AviToPlayList(uint32_t num, uint32_t startPlIndex, uint32_t endPlIndex);
// Where the frames of a re-encoded piece come from: its element slot shows
// frames glPieceMotoFr.. of element glPieceMotoEl (-1 for a file of the user).
// The sound assembly takes a piece's sound from there, sample-exact.
extern int32_t glPieceMotoEl[kElementSlots];
extern uint32_t glPieceMotoFr[kElementSlots];

// --- lossless writer ("new.avi") ---------------------------------------------
extern int64_t FileSize;          // size of element 0's file
extern uint64_t glNewAviSize;     // first estimate of the output size
extern int32_t glGamenWidth;
extern int32_t glGamenHeight;
extern std::vector<AviIndexEntry> glNewIdx1;
extern uint64_t TrueVideoSize;
// Writes "new.avi" from the play list.  1 on success; 0 after a message,
// with "new.avi" deleted.
int AviWriteNewAvi();
// 1 when frame idx of element el is a key frame.
int NextKeyFrameIndex(uint32_t el, uint32_t idx);

// --- re-encoding writer -------------------------------------------------------
uint32_t DibImageSize(int32_t width, int32_t height, int32_t bits);
// Encodes element frames startFr..endFr (both included) into "Short" + num + ".avi".
// 1 made; 0 failed (message shown).
int32_t AviCreateByReWriting(uint32_t num, uint32_t el, uint32_t startFr, uint32_t endFr);
// The same in the codec, format block and frame size of element formatEl,
// each frame stretched to that size.
int32_t AviCreateByReWritingAs(uint32_t num, uint32_t el, uint32_t startFr, uint32_t endFr, uint32_t formatEl);
// The chunk of element el's key frame `frame` copied unchanged into "Short" +
// num + ".avi", with the frame's sound: a one-frame piece for a key frame
// whose chunk lies before it (AviStreamKeyChunk).  1 made; 0 failed (message shown).
int32_t AviCreateByCopyingKey(uint32_t num, uint32_t el, uint32_t frame);
// sourceFormat: the element's own format block, which the piece shares with the copied frames.
int CreateCompressedStream(const std::string& path, const AviStreamInfo& info, AviFile** fileOut,
                           AviStream** streamOut, const std::vector<uint8_t>& sourceKeyChunk,
                           const std::vector<uint8_t>& sourceFormat);

// --- stream-edit save -----------------------------------------------------------
// 1 saved, 0 not a case for it, -1 failed (message shown, output deleted).
int32_t AviKeyFrCutHozon();

// --- WAV writer and separation ---------------------------------------------------
// The most sample bytes a plain WAV file holds: its data size and its RIFF
// size (data + 36 + pad) are 32-bit.  Past it the writer writes RF64.
constexpr uint64_t kWaveDataMax = 0xFFFFFFFFull - 37;
// 16-bit little-endian PCM header + samples.  samplesPerSec 0 = glWaveSamplesPerSec.
// False when the file could not be written completely (nothing of it is left).
bool WaveFileWrite(const uint8_t* buffer, uint64_t count, const std::string& path, uint16_t channels,
                   uint32_t samplesPerSec, uint16_t bitsPerSample = 16);
// The same in steps, for sound too large to hold: the header for `count`
// sample bytes, then the caller's OutFileWrite calls, then the finish, which
// pads an odd count and commits the file, or drops it when ok is false.
// Returns whether the file is complete under its name.
bool WaveFileCreate(OutFile& f, const std::string& path, uint64_t count, uint16_t channels, uint32_t samplesPerSec,
                    uint16_t bitsPerSample = 16);
bool WaveFileFinish(OutFile& f, uint64_t count, bool ok);
// Test seam: the sample bytes past which the writer writes RF64 (0 = kWaveDataMax).
void SetWaveDataLimit(uint64_t bytes);
// 1 written; 0 failed (message shown, partial outputs deleted).
int AviSeparateToVideoAndWave(uint32_t el, int withSound);

// --- names and placement ------------------------------------------------------------
// The element that names the outputs and lends them its header: slot 0 while
// it holds a file (the first one dropped), else the first segment's element.
// Chosen when a save starts, before planning loads its pieces into free slots.
extern uint32_t glHozonMotoEl;
void ChooseHozonMotoEl();
// glHozonSakiPath + "/" + B + "E.avi" with one more "E" while it exists; "" when
// the name grows past the path limits or the typed name is a path (the box
// has been shown).  B is the name typed into "保存ファイル名(拡張子なし)"
// (1013) when there is one, else the head element's file name without its
// last four characters; the separation base is made from B the same way.
std::string HozonOutputName();
// The stream-edit name: T + "e.avi", then T + "e0.avi", ... ; "" as above or for a bad T.
std::string StreamEditOutputName(const std::string& fieldText, uint32_t el);
// Separation base: B + "E", another "E" while base, base+"Video.avi" or base+"Audio.wav" exists.
std::string SeparationBase();
// Moves a working file to HozonOutputName(); true when it arrived.
bool FileToDeskTopFileNamePlusE(const std::string& path);
// Test seam: the longest file name (bytes) and path that the names may reach.
void SetOutputNameLimits(size_t nameMax, size_t pathMax);

// --- the check of a saved file ----------------------------------------------------
// Every output is read back before the save is reported: frame count and
// rate, every chunk against its source chunk (a re-encoded head may lead a
// segment, the rest is copied), the pictures of each head and the first
// copied frames after it, and the sound at each seam and its length.
struct VerifySegment {
    std::string path; // the source file
    uint32_t start = 0;
    uint32_t length = 0;
    int32_t el = -1;  // the element that holds it open, or -1
};
struct VerifyResult {
    bool ran = false;
    bool verified = false;
    uint64_t frames = 0;     // chunks compared
    uint32_t seams = 0;
    double lowestPsnr = 0;   // of re-encoded pictures; infinity when none or all exact
    std::string failure;     // the first thing that differs
};
extern VerifyResult glLastVerify;
// Personal setting (on unless turned off), kept in kVerifySettingFile as
// "0" or "1"; the batch driver's --no-verify.
extern bool glVerifySaves;
constexpr const char* kVerifySettingFile = "個人設定/保存後の検証.txt";
void LoadVerifySetting();
void ToggleVerifySetting();
// The play list as it stands, before a save plans its pieces.
std::vector<VerifySegment> PlayListForVerify();
VerifyResult VerifySavedAvi(const std::string& output, const std::vector<VerifySegment>& plan, bool withSound);
VerifyResult VerifySavedWave(const std::string& wave, const std::string& source);
// Checks the output just written and tells the user of a failure, offering
// to mark the file's name; true when the check passed or is switched off.
bool CheckSavedAvi(const std::string& output, const std::vector<VerifySegment>& plan, bool withSound);
bool CheckSavedWave(const std::string& wave, const std::string& source);
// The completion box's line for a passed check; "" when none ran.
std::string VerifiedLine();
// Test seam: runs between a save and its check.
void SetBeforeVerifyHook(void (*hook)(const std::string& output));

// --- sound assembly and merge ------------------------------------------------------
// Whether the merge has sound to write: some segment's element has sound,
// and the segments' sound is not empty.
bool PlayListHasSound();
enum class MergeResult { Merged, VideoOnly, Failed };
// "new.wav" from the segments' sound, saved with the play list's frames into
// the destination in one pass; without sound, or when "new.wav" cannot be
// opened, "new.avi" is written (AviWriteNewAvi) and becomes the output.
MergeResult AviSoundMerge();

// --- a save beside the window ---------------------------------------------------------
// A save runs inside its command on the window thread and pumps the window
// between its chunks (SaveProgressStep): the window repaints and the
// progress box moves, and its cancel button, Esc and closing the window are
// heard.  Between SaveRunBegin and SaveRunEnd the main window's procedure
// hands its messages to SaveRunMessage first, which refuses drops, the
// pointer and the context menu, and every control but the cancel is
// disabled: nothing but the save touches the tables while it runs.
constexpr int32_t kSaveCancelId = 1070; // "キャンセル" of the progress box
void SaveRunBegin();
// Puts the controls back as they were; a close the user asked for follows.
void SaveRunEnd();
bool SaveRunning();
// The user cancelled the save that runs: its writers stop, leave nothing
// and show no box; the command puts the project back as it was.
bool SaveCancelled();
void SaveCancel();
// Progress steps the last save ran (the batch driver's `cancel-after`).
uint64_t SaveStepsTaken();
// True when the message was handled here while a save runs.
bool SaveRunMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);

// A save that runs longer than half a second shows what it does, how far it
// is ("45%") and the time left in a box over the frame view.
void SaveProgressBegin(const std::string& pass, uint64_t total);
// One chunk (frame, piece) further: false once the save is cancelled.
bool SaveProgressStep(uint64_t done);
void SaveProgressEnd();
// AVISaveV's progress: the chunks written so far, shown as "保存しています".
bool SaveProgressChunks(uint64_t done, uint64_t total);
// Test seams: how long a save runs before its progress shows (ms); the save
// is cancelled at its Nth progress step, as by the user (0: never; once);
// a hook that runs at every step (on the window thread, inside the save).
void SetSaveProgressDelay(uint32_t ms);
void SetSaveCancelAfter(uint64_t steps);
void SetSaveStepHook(void (*hook)(uint64_t step));
