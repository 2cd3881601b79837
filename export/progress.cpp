// Progress of a long save, shown in the main window while it runs.
#include "export/export.h"

void SaveProgressBegin(const std::string&, uint64_t) {}
void SaveProgressStep(uint64_t) {}
void SaveProgressEnd() {}
