// Windowed access to a file-backed buffer made with no whole view: only a
// window of the file is mapped at a time, so the file may be larger than
// the address space.  The window moves when an access falls outside it.
#pragma once

#include <cstdint>

#include "media/filemap.h"

// Copies count bytes to pos; false when they do not fit in the capacity or
// the window cannot be mapped.
bool MapWriteBytes(FileMapBuf& buf, uint64_t pos, const void* src, uint64_t count);
bool MapWriteDword(FileMapBuf& buf, uint64_t pos, uint32_t value);
// 0 when the four bytes lie outside the capacity.
uint32_t MapReadDword(FileMapBuf& buf, uint64_t pos);
// The buffer's file gets exactly `bytes` (new blocks reserved); false on a full disk.
bool MapBufResize(FileMapBuf& buf, uint64_t bytes);
