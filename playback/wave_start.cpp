// The play buffer of the current segment and the wave device that plays it.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/shell.h"
#include "media/audio.h"
#include "platform/window.h"
#include "playback/playback.h"
#include "project/project.h"

int32_t glWaveSamplesPerSec;
uint16_t glWaveBitsPerSample;
uint32_t glWaveOutDevice;
WaveOutHandle glhWaveOut = 0;
WaveHeader glPlayWaveHdr;
WaveFormat glPlayWaveFmt;
uint8_t* glPlayWaveBuf = nullptr;
int32_t glPlaySoundOn = 0;
uint32_t glPlaySegmentEndInEl = 0;

namespace {

// True when the call succeeded; otherwise its box, and the caller goes on.
bool WaveCallOk(uint32_t code, const char* call) {
    if (code == MMSYSERR_NOERROR) return true;
    MessageBox(MainWnd, MmErrText(code), call, MB_OK);
    return false;
}

// A long sound is not held whole: the buffer holds a stretch of it, and the
// next stretch is read when that has played.
constexpr uint64_t kPlayWindowBytes = 64ull << 20;
uint64_t gPlayWindowBytes = kPlayWindowBytes;
uint64_t gPlayEndByte = 0;  // where the segment's sound ends

void OpenAndWrite() {
    const bool opened = WaveCallOk(waveOutOpen(&glhWaveOut, glWaveOutDevice, glPlayWaveFmt, MainWnd), "waveOutOpen");
    const bool prepared = WaveCallOk(waveOutPrepareHeader(glhWaveOut, &glPlayWaveHdr, kWaveHeaderSize),
                                     "waveOutPrepareHeader");
    const bool written = WaveCallOk(waveOutWrite(glhWaveOut, &glPlayWaveHdr, kWaveHeaderSize), "waveOutWrite");
    glPlaySoundOn = opened && prepared && written ? 1 : 0;
}

// The stretch of element el's sound from byte `start` into the play buffer,
// played at once.
void PlayStretch(uint32_t el, uint64_t start) {
    WaveOutShut();
    const uint32_t block = std::max<uint32_t>(LoadWaveFmt[el].blockAlign, 1);
    const uint64_t window = std::max<uint64_t>(gPlayWindowBytes - gPlayWindowBytes % block, block);
    const uint64_t bytes = std::min(gPlayEndByte > start ? gPlayEndByte - start : 0, window);
    if (bytes == 0 || LoadWaveSize[el] == 0) return;
    auto* buf = static_cast<uint8_t*>(std::malloc(size_t(bytes)));
    if (!buf) return;
    if (!ReadWave(el, start, buf, bytes)) {
        std::free(buf);
        return;
    }
    glPlayWaveBuf = buf;
    glPlayStartByte = start;
    LoadWaveHdr[el] = WaveHeader{buf, uint32_t(bytes), WHDR_BEGINLOOP | WHDR_ENDLOOP, 1};
    glPlayWaveHdr = LoadWaveHdr[el];
    glPlayWaveFmt = LoadWaveFmt[el];
    OpenAndWrite();
}

} // namespace

uint64_t ElementByteAtFrame(uint32_t el, uint32_t frame) {
    const uint32_t block = LoadWaveFmt[el].blockAlign;
    if (block == 0) return 0;
    const uint64_t whole = LoadWaveSize[el] - LoadWaveSize[el] % block;
    const uint64_t at = uint64_t(FrameToSample(el, frame, LoadWaveFmt[el].samplesPerSec)) * block;
    return std::min(at, whole);
}

uint32_t ElementFrameAtByte(uint32_t el, uint64_t byte) {
    const uint64_t perFrameDen = uint64_t(LoadWaveFmt[el].samplesPerSec) * LoadStreamInfo[el].scale;
    const uint32_t block = LoadWaveFmt[el].blockAlign;
    if (perFrameDen == 0 || block == 0) return 0;
    const unsigned __int128 num = (unsigned __int128)(byte / block) * LoadStreamInfo[el].rate;
    return uint32_t(std::min<unsigned __int128>(num / perFrameDen, UINT32_MAX));
}

void WaveOutShut() {
    waveOutReset(glhWaveOut);
    waveOutUnprepareHeader(glhWaveOut, &glPlayWaveHdr, kWaveHeaderSize);
    glPlaySoundOn = 0;
    // A device that did not close may still read the buffer in place: both
    // are kept, and the next shut tries again.
    if (glhWaveOut != 0 && waveOutClose(glhWaveOut) != MMSYSERR_NOERROR) return;
    glhWaveOut = 0;
    std::free(glPlayWaveBuf);
    glPlayWaveBuf = nullptr;
}

void WaveOutStart() {
    ResolvePlayListIndex();
    const uint32_t el = glNowElNum;
    const uint32_t endInEl = glNowIndexInNowEl + (glNowKukanFrSuu - glNowIndexInNowKukan);
    glPlaySegmentEndInEl = endInEl;
    gPlayEndByte = ElementByteAtFrame(el, endInEl);
    PlayStretch(el, ElementByteAtFrame(el, glNowIndexInNowEl));
}

bool WaveOutNextWindow() {
    const uint64_t next = glPlayStartByte + glPlayWaveHdr.bufferLength;
    if (!glPlaySoundOn || next >= gPlayEndByte) return false;
    PlayStretch(glPlayElNum, next);
    return glPlaySoundOn != 0;
}

void SetPlayWindowBytes(uint64_t bytes) { gPlayWindowBytes = bytes ? bytes : kPlayWindowBytes; }
