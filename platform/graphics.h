// Drawing on 32-bit surfaces: fills, regions, text, copies and stretches.
//
// A surface is a plain description of someone else's pixel memory (a
// file-backed mapping, a window canvas) plus the drawing state that a device
// context would hold.  Rows run top-down, `width` pixels of 0x00RRGGBB each.
//
// Threads: a surface, its drawing state (font, colours, clip) included, is
// drawn by one thread at a time (a window's canvas as platform/window.h
// says); the font and region tables lock, so any thread may make, use and
// delete fonts and regions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

struct Surface {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t* pixels = nullptr;
    FontId font = 0;
    Color textColor = Rgb(0, 0, 0);
    Color textBackground = Rgb(255, 255, 255);
    bool halftone = false; // stretch with area averaging instead of dropping pixels
    RegionId clip = 0;     // 0 = no clip
};

// Fonts.  The faces of the Japanese UI ("ＭＳ Ｐゴシック", "Ｓｙｓｔｅｍ") map to
// an installed Japanese face.  height < 0 is the character height in pixels.
FontId CreateUiFont(int32_t height, int32_t weight, std::string_view face);
void DeleteUiFont(FontId font);

// Rectangle fills: right and bottom edges excluded, clipped to the surface and clip region.
void FillRect(Surface& s, const Rect& r, Color c);
void BlackenRect(Surface& s, const Rect& r); // BitBlt with BLACKNESS

// Regions: polygons with winding fill; a rectangle region covers left..right-1, top..bottom-1.
RegionId CreateRectRegion(const Rect& r);
RegionId CreatePolygonRegion(const Point* points, int32_t count);
void DeleteRegion(RegionId region);
void OffsetRegion(RegionId region, int32_t dx, int32_t dy);
Rect RegionBox(RegionId region); // bounding box, right and bottom excluded
bool RegionContains(RegionId region, int32_t x, int32_t y);
void FillRegion(Surface& s, RegionId region, Color c);
// Frames the region's border with a brush of width x height pixels, inside the region.
void FrameRegion(Surface& s, RegionId region, Color c, int32_t width, int32_t height);
void SetClipRegion(Surface& s, RegionId region); // 0 removes the clip

// Text in the surface's font and text colour, background filled with textBackground.
void TextOut(Surface& s, int32_t x, int32_t y, std::string_view text);
// Centred horizontally, word-wrapped inside r, background filled behind the glyphs only.
void DrawTextCentredWrapped(Surface& s, const Rect& r, std::string_view text);

// Copies.
void BitBlt(Surface& dst, int32_t x, int32_t y, int32_t w, int32_t h, const Surface& src, int32_t sx, int32_t sy);
// Uses dst.halftone for the quality.
void StretchBlt(Surface& dst, int32_t x, int32_t y, int32_t w, int32_t h, const Surface& src, int32_t sx,
                int32_t sy, int32_t sw, int32_t sh);
// Draws part of a packed device-independent bitmap: `header` is a 40-byte
// BITMAPINFOHEADER (32 or 24 bits, bottom-up when its height is positive),
// `bits` the rows it describes.  Source rectangle in top-down picture coordinates.
void StretchDib(Surface& dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw,
                int32_t sh, const uint8_t* header, const uint8_t* bits);

inline Color PixelAt(const Surface& s, int32_t x, int32_t y) {
    return s.pixels[static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x)] & 0xFFFFFF;
}

// Writes 0x00RRGGBB top-down pixels as a PNG file; false when it cannot.
bool SavePixelsAsPng(const uint32_t* pixels, int32_t width, int32_t height, const std::string& path);
