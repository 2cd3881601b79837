// Sound of an element as PCM: read from its sound stream and, when the
// stream is compressed, converted.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/avi.h"
#include "project/project.h"

// Fills the element's PCM format, data and byte count (LoadWaveBuf[slot]
// holds the raw sound).  1 when the element has PCM sound, 0 when the
// conversion failed (the warnings have been shown).
int GetAudioData(uint32_t slot, AviStream* stream, WaveFormat& format, uint8_t*& data, uint32_t& size);
// Converts compressed sound to PCM; the PCM lives in `storage`.
int DecodeToWave(const std::vector<uint8_t>& sourceFormat, const uint8_t* data, uint32_t size, WaveFormat& format,
                 uint8_t*& out, uint32_t& outSize, std::vector<uint8_t>& storage);
