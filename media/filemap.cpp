// Surfaces and buffers whose bytes live in files of the working folder, so
// that pictures and sound do not sit on the heap.
#include "media/filemap.h"

#include "app/shell.h"
#include "platform/window.h"

namespace {
uint32_t gGranularityOverride = 0;

constexpr const char* kNoMemoryText =
    "メモリが不足しています。\r\n画像ウィンドウやレイヤーで不要なものを削除するか、結合していいレイヤーは結合させてから、再度実行してください。";

// The file when it can be made, paging memory under the same size otherwise.
void MakeBacking(Mapping& m, const std::string& path, uint64_t size) {
    if (!MappingCreateFile(m, path, size)) MappingCreateAnonymous(m, size);
}

// Unmaps before closing and ignores both results, unlike ReleaseFileMapDC; the record ends up
// blank either way.
void DropBacking(Mapping& m) {
    if (m.view) MappingUnmapView(m);
    if (m.fd >= 0) MappingCloseFile(m);
    m = Mapping{};
}
}

std::string FileMapPath(const std::string& name, uint32_t index) {
    return std::string(kFileMapFolder) + "/" + name + std::to_string(index) + ".txt";
}

void SetFileMapGranularity(uint32_t granularity) { gGranularityOverride = granularity; }

int CreateFileMapDC(FileMapDC& rec, const std::string& name, uint32_t index, int32_t width, int32_t height,
                    int32_t bitsPerPixel) {
    // A record that still has a surface is refused without a message and left untouched; release
    // it first.
    if (rec.hdc) return 0;
    rec.width = width;
    rec.height = height;
    bool usable = width > 0 && height > 0 && bitsPerPixel == 32;
    // Widened before multiplying, so large frames do not overflow 32 bits: 640 x 480 takes
    // 1,228,800 + 1000 bytes.
    uint64_t size = usable ? uint64_t(width) * uint64_t(height) * 4 + 1000 : 1000;
    MakeBacking(rec.mapping, FileMapPath(name, index), size);
    if (!usable || !MappingMapView(rec.mapping)) {
        DropBacking(rec.mapping);
        MessageBox(MainWnd, kNoMemoryText, "<(_ _)>", MB_OK);
        return 0;
    }
    rec.hdc = new Surface;
    rec.hdc->width = width;
    rec.hdc->height = height;
    // The pixels lie in the mapped view, so they can be used only until it is unmapped.
    rec.hdc->pixels = static_cast<uint32_t*>(rec.mapping.view);
    return 1;
}

int ReleaseFileMapDC(FileMapDC& rec) {
    // A failed unmap returns with the surface intact; a failed close returns after it is deleted,
    // so 0 does not mean hdc still exists.
    if (rec.mapping.view && !MappingUnmapView(rec.mapping)) return 0;
    delete rec.hdc;
    rec.hdc = nullptr;
    if (rec.mapping.fd >= 0 && !MappingCloseFile(rec.mapping)) return 0;
    rec.mapping = Mapping{};
    return 1;
}

void* CreateFileMapBuf(FileMapBuf& rec, const std::string& name, uint32_t index, uint64_t requested, bool noView,
                       const std::string& explicitPath) {
    uint32_t g = gGranularityOverride ? gGranularityOverride : AllocationGranularity();
    rec.granularity = g;
    // Always more than requested, in whole granules: with g = 65536, 0 gives 65536, and both 65536
    // and 100000 give 131072.
    uint64_t capacity = (requested / g + 1) * g;
    rec.capacity = capacity;
    rec.granuleCount = capacity / g;
    rec.windowIndex = 0;
    rec.view = nullptr;
    MakeBacking(rec.mapping, explicitPath.empty() ? FileMapPath(name, index) : explicitPath, capacity);
    // The backing stays open even when no view results, so CloseFileMapBuf is still due after a
    // nullptr.
    if (!noView && MappingMapView(rec.mapping)) rec.view = rec.mapping.view;
    return rec.view;
}

void CloseFileMapBuf(FileMapBuf& rec) {
    DropBacking(rec.mapping);
    rec.view = nullptr;
}
