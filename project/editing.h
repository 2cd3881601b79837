// Editing the play list: cut, delete and insert segments; moving the current
// position by buttons and by the pointer; the position and total read-outs.
// Every routine here runs on the window thread.
#pragma once

#include <cstdint>
#include <string>

// Segments.
void KukanCut();
void KukanDelete();
void KukanInsert();
void KukanRecordsMove(uint32_t dst, uint32_t src, uint32_t n);
void KukanRgnRebuild();
// Segment k starts at frame startInEl of its element instead (an earlier
// one): the frames between join the play list, or leave the segment before
// it when that one shows them; a segment left with none goes.
void KukanStartMoveBack(uint32_t k, uint32_t startInEl);
// Closes everything the element holds and frees its slot (its last frame
// has left the play list).
void LoadElementRelease(uint32_t slot);
// "限界です。": no more segments can be added.
void KukanLimitMessage();

// The project tables and position before a save, and putting them back
// afterwards (pieces the save loaded are released): after a failed save, and
// for a window that stays open after saving.
void ProjectKeepTake();
void ProjectKeepRestore();

// Undo and redo of the play list.  Each command that may change the tables
// runs between PlayListChangeBegin and PlayListChangeEnd (nested pairs make
// one step); a step is kept when the tables changed.  The element of a
// deleted last segment is held open, not released, while a step can bring
// it back: it no longer counts in LoadedCount and no load reuses its slot.
constexpr size_t kPlayListUndoSteps = 200;
void PlayListChangeBegin();
void PlayListChangeEnd();
struct PlayListChange {
    PlayListChange() { PlayListChangeBegin(); }
    ~PlayListChange() { PlayListChangeEnd(); }
    PlayListChange(const PlayListChange&) = delete;
    PlayListChange& operator=(const PlayListChange&) = delete;
};
void PlayListUndo();
void PlayListRedo();
bool PlayListCanUndo();
bool PlayListCanRedo();
void HoldElement(uint32_t slot);
bool ElementHeldForUndo(uint32_t slot);
// Releases every held element and forgets every step; true when one was held.
bool ReleaseHeldElements();
// No steps and nothing held: the state of a program that has just started.
void PlayListHistoryReset();

// Navigation.
void StepFrames(int32_t n);
void NextKeyFrame();
void PrevKeyFrame();
void FirstFrame();
void LastFrame();
void JumpToTypedFrame();
// Makes play-list frame `index` current: its segment and element, the
// element's shown frame and the marker under it.
void GoToPlayListIndex(uint32_t index);

// Read-outs.
std::string MsToTimeText(uint32_t ms);
void ShowNowIndex();
void ShowTotals();

// Pointer on the timeline.  x and y are client coordinates, each the signed
// 16-bit half of the message's long parameter; keys is the word parameter
// (MK_LBUTTON while the left button is down).
void PointerPress(int32_t x, int32_t y);
void PointerMove(uintptr_t keys, int32_t x, int32_t y);
void PointerRelease(int32_t x);
// WM_MOUSEWHEEL over the frame view or the band: steps the position.
void PointerWheel(uintptr_t wparam, int32_t x, int32_t y);
// direction: kSelectNext (1) or anything else for the previous segment.
constexpr int32_t kSelectPrev = 0;
constexpr int32_t kSelectNext = 1;
void KukanSelectStep(int32_t direction);

// 1 while the pointer is over the position marker and no drag runs; the
// marker is then drawn with a thicker outline.
extern int32_t PosMarkerHover;
