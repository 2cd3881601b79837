// Sound devices, effect sounds and wave output.
//
// Threads: every call here is the window thread's.  An open wave device
// reads a written buffer in place on a thread of its own until a
// waveOutReset or waveOutClose succeeds: only then may the buffer be freed
// or reused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

int32_t AudioInputDeviceCount();
int32_t AudioOutputDeviceCount();
// Name of output device i; false when the device cannot be asked (name left empty).
bool AudioOutputDeviceName(int32_t index, std::string& name);
// One line on standard error: the sound driver, the device counts, and how
// to start without sound hardware.
void ReportAudioDevices();

// Effect sounds: a WAV file played once, asynchronously, on the default
// output.  A later sound cuts off one still playing.  False (and silence)
// when the file cannot be read or no device opens.
bool PlaySoundFile(const std::string& path);
// Every effect sound asked for so far, in order (tests, the batch driver).
const std::vector<std::string>& PlayedSoundFiles();
void ClearPlayedSoundFiles();

// PCM format record (the first 18 bytes of a WAVEFORMATEX).
struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t cbSize = 0;
};

// Wave output header: the play buffer handed to the sound device.
struct WaveHeader {
    uint8_t* data = nullptr;
    uint32_t bufferLength = 0;
    uint32_t flags = 0;
    uint32_t loops = 0;
};

// What callers pass as the header size (the platform's record is 32 bytes).
constexpr uint32_t kWaveHeaderSize = 32;

constexpr uint32_t WHDR_DONE = 0x01;
constexpr uint32_t WHDR_PREPARED = 0x02;
constexpr uint32_t WHDR_BEGINLOOP = 0x04;
constexpr uint32_t WHDR_ENDLOOP = 0x08;
constexpr uint32_t WHDR_INQUEUE = 0x10;

// Result codes of the wave calls: 0 success, general errors 1..20, wave errors 32..35.
constexpr uint32_t MMSYSERR_NOERROR = 0;
constexpr uint32_t MMSYSERR_ERROR = 1;
constexpr uint32_t MMSYSERR_BADDEVICEID = 2;
constexpr uint32_t MMSYSERR_ALLOCATED = 4;
constexpr uint32_t MMSYSERR_INVALHANDLE = 5;
constexpr uint32_t MMSYSERR_NODRIVER = 6;
constexpr uint32_t MMSYSERR_NOMEM = 7;
constexpr uint32_t MMSYSERR_INVALPARAM = 11;
constexpr uint32_t WAVERR_BADFORMAT = 32;
constexpr uint32_t WAVERR_STILLPLAYING = 33;
constexpr uint32_t WAVERR_UNPREPARED = 34;

// Handle of an open wave output device; 0 is none.
using WaveOutHandle = uint32_t;

// Opens output device `device` for PCM in `format`.  Notifications would go
// to `notify`; the program leaves them to default processing, so none are sent.
uint32_t waveOutOpen(WaveOutHandle* out, uint32_t device, const WaveFormat& format, WindowId notify);
uint32_t waveOutPrepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t headerSize);
// Queues the header's buffer; it starts playing at once.
uint32_t waveOutWrite(WaveOutHandle device, WaveHeader* header, uint32_t headerSize);
// Bytes played since the device was opened or last reset, as the listener
// hears them: never ahead of the sound, never going backwards, whole sample
// blocks.
uint32_t waveOutGetPosition(WaveOutHandle device, uint32_t* bytesPlayed);
// Stops playback and drops every queued buffer; the position goes back to 0.
uint32_t waveOutReset(WaveOutHandle device);
uint32_t waveOutUnprepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t headerSize);
uint32_t waveOutClose(WaveOutHandle device);

// Tests: the next calls of one wave operation fail with `code` (0 stops the
// failures).  Works in both backends.
enum class WaveCall { Open, PrepareHeader, Write, GetPosition, Reset, UnprepareHeader, Close };
void SetWaveOutFailure(WaveCall call, uint32_t code);
