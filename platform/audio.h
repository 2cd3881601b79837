// Sound devices.
#pragma once

#include <cstdint>
#include <string>

int32_t AudioInputDeviceCount();
int32_t AudioOutputDeviceCount();
// Name of output device i; false when the device cannot be asked (name left empty).
bool AudioOutputDeviceName(int32_t index, std::string& name);
