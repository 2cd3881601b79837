// File-backed drawing surfaces and buffers in "ファイルマップフォルダ".
#pragma once

#include <cstdint>
#include <string>

#include "platform/graphics.h"
#include "platform/system.h"

struct FileMapDC {
    int32_t width = 0;
    int32_t height = 0;
    Surface* hdc = nullptr; // nullptr while the surface does not exist
    Mapping mapping;        // backing file and the view that holds the pixels
};

struct FileMapBuf {
    Mapping mapping;
    void* view = nullptr;
    uint64_t capacity = 0;     // bytes; outputs may pass 4 GiB
    uint64_t windowIndex = 0;  // granule at which the mapped window starts
    uint32_t granularity = 0;
    uint64_t granuleCount = 0;
};

// Working folder of every backing file, relative to the current directory.
constexpr const char* kFileMapFolder = "ファイルマップフォルダ";
std::string FileMapPath(const std::string& name, uint32_t index);

int CreateFileMapDC(FileMapDC& rec, const std::string& name, uint32_t index, int32_t width, int32_t height,
                    int32_t bitsPerPixel);
int ReleaseFileMapDC(FileMapDC& rec);
// Returns the view; nullptr with noView or when mapping failed.  explicitPath may be empty.
void* CreateFileMapBuf(FileMapBuf& rec, const std::string& name, uint32_t index, uint64_t requested, bool noView,
                       const std::string& explicitPath);
void CloseFileMapBuf(FileMapBuf& rec);

// Test seam: the granularity that CreateFileMapBuf uses (0 = the platform's).
void SetFileMapGranularity(uint32_t granularity);
