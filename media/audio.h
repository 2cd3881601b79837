// Sound of an element as PCM: read from its sound stream and, when the
// stream is compressed, converted.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/avi.h"
#include "project/project.h"

// Fills the element's PCM format and byte count.  PCM stays where it lies in
// the file and is read through the stream's index; other sound is converted
// once and kept.  1 when the element has PCM sound, 0 when the conversion
// failed (the warnings have been shown).
int GetAudioData(uint32_t slot, AviStream* stream, WaveFormat& format, uint64_t& size);
// `count` bytes of the element's PCM from byte `offset` into `out`; false
// when the range passes the sound's end or the file cannot be read.
bool ReadWave(uint32_t slot, uint64_t offset, uint8_t* out, uint64_t count);
// The stream the element's PCM lies in, read as it is; nullptr when the
// sound was converted (or there is none).
AviStream* WaveStreamInPlace(uint32_t slot);
// Forgets the element's sound (its converted PCM is freed).
void ReleaseWave(uint32_t slot);
// Converts compressed sound to PCM; the PCM lives in `storage`.
int DecodeToWave(const std::vector<uint8_t>& sourceFormat, const uint8_t* data, uint32_t size, WaveFormat& format,
                 std::vector<uint8_t>& storage);
// Sample of element el's sound at which element frame `frame` starts:
// round(frame * R * scale / rate), R the element's sample rate.
int64_t FrameToSample(uint32_t el, uint64_t frame, uint32_t sampleRate);
// The same for a file's video stream of that time base.
int64_t StreamFrameToSample(const AviStreamInfo& video, uint64_t frame, uint32_t sampleRate);
