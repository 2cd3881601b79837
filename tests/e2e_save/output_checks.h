// Judging a saved AVI against the play list it was saved from.
#pragma once

#include <string>

#include "save_fixture.h"

struct OutputRules {
    // Lowest PSNR of a re-encoded picture against its source picture; 0 =
    // it must be identical (a lossless codec re-encodes exactly).
    double minReencodePsnr = 45;
    // Count GStreamer's pictures too, decoded by this element ("" = as
    // avidemux hands them on).
    bool gstreamer = false;
    std::string gstDecoder = "jpegdec";
    // The sound is compressed in the source: compare decoded, not byte for byte.
    bool compressedSound = false;
    // Samples of one of its blocks or frames: a save that copies whole blocks
    // may start a segment's sound up to half a block away from its frame,
    // and the decoder needs a block or two to settle there.
    int64_t soundBlock = 0;
    // Compare every picture with its source picture (off for very long files).
    bool pictures = true;
};

// Every check of one output, as non-fatal test failures naming the output.
void CheckSavedOutput(const std::string& output, const PlayList& spans, const OutputRules& rules);

// Sample of a source's sound at which its frame `frame` starts:
// round(frame * rate * fpsDen / fpsNum).
int64_t FrameStartSample(uint64_t frame, int64_t sampleRate, int64_t fpsNum, int64_t fpsDen);
