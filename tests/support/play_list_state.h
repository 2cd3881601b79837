// The play list as the user sees it (segments, position, undo), compared whole
// before and after a command that must leave it alone.
#pragma once

#include <cstdint>
#include <vector>

#include "project/editing.h"
#include "project/project.h"

struct PlayListState {
    std::vector<uint32_t> marks, elNums, starts;
    uint32_t kukanSuu, nowIndex, nowKukanNum, loaded;
    int32_t markerX;
    bool canUndo, canRedo;
    bool operator==(const PlayListState&) const = default;
};

inline PlayListState PlayListStateNow() {
    return {{glMarkPLIndex, glMarkPLIndex + glMarkSuu},
            {glKukanElNum, glKukanElNum + glKukanSuu},
            {glKukanStartInEl, glKukanStartInEl + glKukanSuu},
            glKukanSuu,
            glNowIndex,
            glNowKukanNum,
            LoadedCount,
            PosMarkerX,
            PlayListCanUndo(),
            PlayListCanRedo()};
}
