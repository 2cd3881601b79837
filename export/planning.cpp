// Edit planning: every segment that does not start on a key frame gets its
// head re-encoded into a piece that plays in its place.
#include "export/export.h"

int32_t glPieceMotoEl[kElementSlots];
uint32_t glPieceMotoFr[kElementSlots];

int32_t AviEditPre() { return 0; }
void AviToPlayList(uint32_t, uint32_t, uint32_t) {}
