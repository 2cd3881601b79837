// The sound of the segments joined into "new.wav" and merged with "new.avi".
#include "export/export.h"

int64_t FrameToSample(uint32_t, uint64_t, uint32_t) { return 0; }
MergeResult AviSoundMerge() { return MergeResult::Failed; }
