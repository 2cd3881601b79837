// Mute and split: one whole file's video alone, and its sound as WAV.
#include "export/export.h"

int AviSeparateToVideoAndWave(uint32_t, int) { return 0; }
