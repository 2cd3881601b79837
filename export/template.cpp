// The header template: element 0's video stream saved once more, its first
// 4000 bytes kept for the lossless writer.
#include "export/export.h"
#include "media/media.h"

int32_t glMoviPos;

int32_t AviHeaderRead(std::vector<uint8_t>&, const std::string&) { return 0; }
int AviTemplateStep() { return 0; }
