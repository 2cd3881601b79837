// Sound devices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

int32_t AudioInputDeviceCount();
int32_t AudioOutputDeviceCount();
// Name of output device i; false when the device cannot be asked (name left empty).
bool AudioOutputDeviceName(int32_t index, std::string& name);

// Effect sounds: a WAV file played once, asynchronously, on the default
// output.  A later sound cuts off one still playing.  False (and silence)
// when the file cannot be read or no device opens.
bool PlaySoundFile(const std::string& path);
// Every effect sound asked for so far, in order (tests, the batch driver).
const std::vector<std::string>& PlayedSoundFiles();
void ClearPlayedSoundFiles();
