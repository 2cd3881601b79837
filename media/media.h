// Media input: files dropped on the main window and the AVI loader that
// turns one file into an element and a new segment of the play list.
// Window thread only; a load changes the tables that the preview and
// playback read, so a drop ends both first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

constexpr uint32_t kMaxDropFiles = 50;
constexpr int32_t kViewBoxWidth = 400;
constexpr int32_t kViewBoxHeight = 277;
constexpr size_t kAviHeaderBufSize = 4000;

// Drop state: how many files of the current drop are handled, and which one
// the loader is working on (0 for the first).
extern uint32_t DropFileCount;
extern uint32_t DropFileIdx;

// Zero-filled block that the header reader and the lossless writer fill;
// the drop handler provides a fresh one before each load.
extern std::vector<uint8_t> glAviHeaderBuf;

// WM_DROPFILES of the main window.
void AviDrop(DropId drop);

// 1 when the element was added (also when the file was already loaded), 0 when
// nothing was added.  `drop` is in main-window client coordinates.
int AviLoad(const std::string& path, Point drop);
// Loads the file into a free slot and makes segment `kukan` show it.
int AviLoadKukanSwap(const std::string& path, uint32_t kukan);

// A FourCC as its letters, up to the first zero byte.
std::string FourCCText(uint32_t code);

// Replaces the box size by the frame size fitted into it.
void FitToBox(int32_t& boxWidth, int32_t& boxHeight, int32_t frameWidth, int32_t frameHeight);
// 1 when left <= x <= right and top <= y <= bottom.
int PointInRectInclusive(const Rect& r, int32_t x, int32_t y);
