// Small value types shared by every platform header.
#pragma once

#include <cstdint>

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

// 0x00RRGGBB, the layout of a 32-bit surface pixel.
using Color = uint32_t;

constexpr Color Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }
constexpr uint32_t ColorRed(Color c) { return (c >> 16) & 0xFF; }
constexpr uint32_t ColorGreen(Color c) { return (c >> 8) & 0xFF; }
constexpr uint32_t ColorBlue(Color c) { return c & 0xFF; }

// Handles are small numbers handed out by the platform; 0 means none.
using WindowId = uint32_t;
using FontId = uint32_t;
using RegionId = uint32_t;
using DropId = uint32_t;

constexpr uint16_t LowWord(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
constexpr uint16_t HighWord(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
constexpr uintptr_t MakeWord(uint16_t low, uint16_t high) { return (uintptr_t(high) << 16) | low; }
