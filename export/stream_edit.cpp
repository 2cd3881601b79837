// The stream-edit save: one segment that starts on a key frame, cut out of
// the element's streams and saved without copying frame by frame.
#include "export/export.h"

int32_t AviKeyFrCutHozon() { return 0; }
