// Play lists written straight into the segment tables, for tests of the save
// steps that start from a play list rather than from drops and cuts.
#pragma once

#include <cstdint>
#include <vector>

#include "project/project.h"

// Frames start..start + count - 1 of element el.
struct TableSegment {
    uint32_t el, start, count;
};

// Replaces the play list by these segments, one after another.
inline void SetPlayListTables(const std::vector<TableSegment>& segments) {
    uint32_t at = 0;
    for (size_t k = 0; k < segments.size(); ++k) {
        glMarkPLIndex[k] = at;
        glKukanElNum[k] = segments[k].el;
        glKukanStartInEl[k] = segments[k].start;
        at += segments[k].count;
    }
    glKukanSuu = uint32_t(segments.size());
    glMarkSuu = glKukanSuu + 1;
    glMarkPLIndex[glKukanSuu] = at;
    glPlayListFrSuu = at;
}
