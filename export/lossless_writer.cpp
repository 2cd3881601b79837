// The lossless writer: every play-list frame's compressed bytes copied into
// "new.avi" under the template header.
#include "export/export.h"

int64_t FileSize;
uint64_t glNewAviSize;
int32_t glGamenWidth;
int32_t glGamenHeight;
std::vector<AviIndexEntry> glNewIdx1;
uint64_t TrueVideoSize;

int AviWriteNewAvi() { return 0; }
int NextKeyFrameIndex(uint32_t, uint32_t) { return 0; }
void SetNewAviRiffLimit(uint64_t) {}
