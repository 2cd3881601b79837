// Which stretches become segments: moved inward where a cut would come too
// near a mark, and the longest that fit in the free segments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "idle/idle.h"
#include "support/case_name.h"

namespace {

// Ranges are pairs of first frame and frame count. The marks include both 0 and the list length,
// so there is one mark more than there are segments.
struct PlanCase {
    const char* name;
    std::vector<uint32_t> marks;  // 0 .. play-list length
    std::vector<std::pair<uint32_t, uint32_t>> stretches;
    uint32_t freeSegments;
    std::vector<std::pair<uint32_t, uint32_t>> planned;
};

class Plan : public ::testing::TestWithParam<PlanCase> {};

} // namespace

// The planner reads the marks from globals, so the case is written there before the call. The
// result is compared in order, and the expected lists run by first frame even where the input does
// not.
TEST_P(Plan, ChoosesAndFitsTheStretches) {
    const PlanCase& c = GetParam();
    glMarkSuu = uint32_t(c.marks.size());
    glKukanSuu = glMarkSuu - 1;
    for (size_t i = 0; i < c.marks.size(); ++i) glMarkPLIndex[i] = c.marks[i];
    glPlayListFrSuu = c.marks.back();
    std::vector<IdleRange> stretches;
    for (auto [first, count] : c.stretches) stretches.push_back({first, count});
    std::vector<std::pair<uint32_t, uint32_t>> planned;
    for (const IdleRange& r : IdlePlanCuts(stretches, c.freeSegments)) planned.emplace_back(r.first, r.count);
    EXPECT_EQ(planned, c.planned);
    // Back to no segments and a single mark, so a later test in this process does not see this
    // case's marks.
    glKukanSuu = 0;
    glMarkSuu = 1;
    glPlayListFrSuu = 0;
}

// A start one frame after a mark moves on and the end stays: 501+100 becomes 502+99. An end one
// frame before a mark moves back: 300+199 becomes 300+198. In the last case 900+100 ends on the
// mark at 1000 and costs one cut, so with 300+80 it uses up the three free segments.
INSTANTIATE_TEST_SUITE_P(
    Cuts, Plan,
    ::testing::Values(
        PlanCase{"inside one segment", {0, 1000}, {{100, 200}, {400, 50}}, 49, {{100, 200}, {400, 50}}},
        PlanCase{"one frame after and one before a mark", {0, 500, 1000}, {{501, 100}, {300, 199}}, 49,
                 {{300, 198}, {502, 99}}},
        PlanCase{"on marks: no cut needed", {0, 500, 1000}, {{500, 500}, {0, 500}}, 0, {{0, 500}, {500, 500}}},
        PlanCase{"at the second frame and before the last", {0, 1000}, {{1, 100}, {900, 99}}, 49, {{2, 99}, {900, 98}}},
        PlanCase{"neighbours one frame apart", {0, 1000}, {{100, 100}, {201, 100}}, 49, {{100, 100}, {202, 99}}},
        PlanCase{"more cuts than free segments: the longest that fit", {0, 1000}, {{100, 50}, {300, 80}, {900, 100}}, 3,
                 {{300, 80}, {900, 100}}}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return TestNameOf(info.param.name); });
