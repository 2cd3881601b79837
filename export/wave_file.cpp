// The WAV writer.
#include "export/export.h"

bool WaveFileWrite(const uint8_t*, uint32_t, const std::string&, uint16_t, uint32_t, uint16_t) { return false; }
