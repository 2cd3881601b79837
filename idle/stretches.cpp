// From unchanged and quiet frames to idle stretches: per element, then per
// segment of the play list, then the cuts that make them segments.
#include <algorithm>
#include <cmath>
#include <map>

#include "idle/idle.h"

namespace {

// Frames that `seconds` take, rounded up: a run must really last that long,
// and a margin keeps at least that much.
uint32_t FramesFor(double seconds, double fps) {
    if (!(seconds > 0) || !(fps > 0)) return 0;
    return uint32_t(std::ceil(seconds * fps - 1e-6));
}

// Runs of 1s in `flags` (offset by `base`) of at least `least` frames.
std::vector<IdleRange> Runs(const std::vector<uint8_t>& flags, uint32_t base, uint32_t least) {
    std::vector<IdleRange> runs;
    for (size_t i = 0; i < flags.size();) {
        if (!flags[i]) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < flags.size() && flags[j]) ++j;
        if (j - i >= std::max<uint32_t>(least, 1)) runs.push_back({base + uint32_t(i), uint32_t(j - i)});
        i = j;
    }
    return runs;
}

// The shortest a stretch can be once both margins are off: pieces of a
// segment shorter than that are slivers of a stretch a cut went through.
uint32_t LeastStretch(uint32_t slot, const IdleSettings& s) {
    const int64_t least = int64_t(FramesFor(s.minSec, LoadFps[slot])) - 2 * int64_t(FramesFor(s.marginSec, LoadFps[slot]));
    return uint32_t(std::max<int64_t>(least, 1));
}

// A cut at `x` is made, or not needed: x is a mark, or at least two frames
// from every mark and every cut made before.
bool CutPossible(uint32_t x, const std::vector<uint32_t>& marks, const std::vector<uint32_t>& cuts) {
    for (const std::vector<uint32_t>* list : {&marks, &cuts}) {
        for (uint32_t m : *list) {
            if (m == x) return true;
            if (int64_t(m) - 1 <= int64_t(x) && int64_t(x) <= int64_t(m) + 1) return false;
        }
    }
    return x != 0;
}

bool IsMark(uint32_t x, const std::vector<uint32_t>& marks) {
    return std::find(marks.begin(), marks.end(), x) != marks.end();
}

// The stretch moved inward until both ends can be cut; empty when nothing is left.
IdleRange FitToMarks(IdleRange r, const std::vector<uint32_t>& marks, const std::vector<uint32_t>& cuts) {
    uint32_t a = r.first, b = r.first + r.count;
    while (a < b && !CutPossible(a, marks, cuts)) ++a;
    while (a < b && !CutPossible(b, marks, cuts)) --b;
    return {a, b - a};
}

uint32_t CutsNeeded(const IdleRange& r, const std::vector<uint32_t>& marks) {
    return uint32_t(!IsMark(r.first, marks)) + uint32_t(!IsMark(r.first + r.count, marks));
}

std::vector<uint32_t> CurrentMarks() { return {glMarkPLIndex, glMarkPLIndex + glMarkSuu}; }

} // namespace

std::vector<IdleRange> IdleElementStretches(uint32_t slot, const IdleSettings& settings) {
    const double fps = LoadFps[slot];
    if (!(fps > 0)) return {};
    const uint32_t least = FramesFor(settings.minSec, fps);
    const uint32_t margin = FramesFor(settings.marginSec, fps);
    std::vector<IdleRange> stretches;
    for (const IdleRange& still : Runs(IdleStillFrames(LoadpAviVideo[slot]), 0, least)) {
        for (const IdleRange& idle : Runs(IdleQuietFrames(slot, still.first, still.count, settings.dbfs), still.first, least)) {
            if (idle.count <= 2 * margin) continue;
            stretches.push_back({idle.first + margin, idle.count - 2 * margin});
        }
    }
    return stretches;
}

std::vector<IdleRange> IdlePlayListStretches(const IdleSettings& settings) {
    std::map<uint32_t, std::vector<IdleRange>> byElement;
    std::vector<IdleRange> out;
    for (uint32_t k = 0; k < glKukanSuu; ++k) {
        const uint32_t el = glKukanElNum[k];
        if (!byElement.count(el)) byElement[el] = IdleElementStretches(el, settings);
        const uint32_t s0 = glKukanStartInEl[k], s1 = s0 + (glMarkPLIndex[k + 1] - glMarkPLIndex[k]);
        for (const IdleRange& r : byElement[el]) {
            const uint32_t a = std::max(r.first, s0), b = std::min(r.first + r.count, s1);
            if (b <= a || b - a < LeastStretch(el, settings)) continue;
            out.push_back({glMarkPLIndex[k] + (a - s0), b - a});
        }
    }
    return out;
}

std::vector<IdleRange> IdlePlanCuts(const std::vector<IdleRange>& stretches, uint32_t freeSegments) {
    const std::vector<uint32_t> marks = CurrentMarks();
    std::vector<IdleRange> fitted;
    for (const IdleRange& r : stretches) {
        IdleRange f = FitToMarks(r, marks, {});
        if (f.count > 0) fitted.push_back(f);
    }
    std::vector<size_t> order(fitted.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return fitted[x].count > fitted[y].count; });
    std::vector<IdleRange> chosen;
    uint32_t used = 0;
    for (size_t i : order) {
        const uint32_t need = CutsNeeded(fitted[i], marks);
        if (used + need > freeSegments) continue;
        used += need;
        chosen.push_back(fitted[i]);
    }
    std::sort(chosen.begin(), chosen.end(), [](const IdleRange& x, const IdleRange& y) { return x.first < y.first; });
    // Cuts of neighbouring stretches must keep their distance too.
    std::vector<uint32_t> cuts;
    std::vector<IdleRange> planned;
    for (const IdleRange& r : chosen) {
        IdleRange f = FitToMarks(r, marks, cuts);
        if (f.count == 0) continue;
        for (uint32_t x : {f.first, f.first + f.count})
            if (!IsMark(x, marks)) cuts.push_back(x);
        planned.push_back(f);
    }
    return planned;
}
