// Display: the frame view painted through the back buffer, the timeline band
// with its segment thumbnails, and the position marker.
#pragma once

#include <cstdint>
#include <mutex>

#include "media/filemap.h"
#include "platform/graphics.h"
#include "project/project.h"

// Back buffer "MainWndMemDC ZelkamEdit", glMainWndWidth x glMainWndHeight,
// made at start-up.
extern FileMapDC glMainWndMemDC;

// Frame index that the view showed last, per element.
extern uint32_t LastShownIndex[kElementSlots];
// BITMAPINFOHEADER of the last frame drawn into a source-frame surface.
extern uint8_t FrameHeader[40];

// Held while a frame is drawn: the paint and the fast preview thread share
// FrameHeader and the frame view's part of the window canvas.  Taken before
// the canvas guard, never while holding it.
extern std::mutex glFrameLock;

// Marker pentagon, made by the first DrawPosMarker and moved by every later one.
extern RegionId PosMarkerRgn;

// Size at which element `el` is shown: its frame scaled by LoadScale.
void ShownFrameSize(uint32_t el, int32_t& width, int32_t& height);

// WM_PAINT of the main window: redraws the back buffer and copies it to the
// window at (0, 1).
void PaintMainView(Surface& windowDC);
// Decodes frame `index` of element `el` into its source-frame surface and
// returns the packed frame (nullptr when none decodes or another draw is
// under way).  A frame that does not decode is replaced by the nearest
// earlier one that does, lowering `index` with it.  During playback only
// this view reads the surface, and nearly every frame is new: the copy is
// left out then, and made again once playback has stopped.
const uint8_t* DrawFrameToMotoDC(uint32_t el, AviGetFrame* getter, uint32_t& index);
// The source-frame surface of `el` was made anew and holds no frame.
void ForgetMotoDCFrame(uint32_t el);

// Strips, segments with thumbnails and the marker.  Without a target only
// the marker region is brought to the current position.
void DrawTimeline(Surface* dc);
void DrawPosMarker(Surface* dc);
// Renders the first frame of segment `kukan` (a frame of element `el`) into
// its thumbnail surface.
void MakeSegmentThumbnail(uint32_t el, uint32_t kukan);
// Makes the thumbnail surface of segment `kukan` when it has none yet.
void EnsureThumbnailSurface(uint32_t kukan);
// Offsets the region so that its bounding box's top-left corner is at (x, y).
void MoveRegionTo(RegionId region, int32_t x, int32_t y);
