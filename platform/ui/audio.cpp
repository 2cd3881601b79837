// Sound devices as SDL sees them.
#include <SDL.h>

#include <string>
#include <vector>

#include "platform/audio.h"

#include "platform/ui/ui_internal.h"

namespace {

std::string gInitError;

// SDL would otherwise catch SIGINT and SIGTERM for an event loop we never
// run, and the editor could no longer be ended by a signal.
bool InitAudio() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
    gInitError = SDL_GetError();
    return false;
}

} // namespace

bool SdlAudioReady() {
    static bool ready = InitAudio();
    return ready;
}

std::string SdlAudioDriverName() {
    if (!SdlAudioReady()) return "SDL, no driver (" + gInitError + ")";
    const char* driver = SDL_GetCurrentAudioDriver();
    return std::string("SDL ") + (driver ? driver : "?");
}

// SDL answers -1 when it cannot list the devices but has a default one.
int32_t SdlAudioDeviceCount(bool capture) {
    if (!SdlAudioReady()) return 0;
    int count = SDL_GetNumAudioDevices(capture ? 1 : 0);
    return count < 0 ? 1 : count;
}

bool SdlAudioOutputName(int32_t index, std::string& name) {
    if (!SdlAudioReady()) return false;
    int listed = SDL_GetNumAudioDevices(0);
    if (listed < 0 && index == 0) {
        name = "default";
        return true;
    }
    const char* found = SDL_GetAudioDeviceName(index, 0);
    if (!found) return false;
    name = found;
    return true;
}

namespace {

SDL_AudioDeviceID gEffectDevice = 0;
std::vector<std::string> gPlayed;

void CloseEffectDevice() {
    if (gEffectDevice) SDL_CloseAudioDevice(gEffectDevice);
    gEffectDevice = 0;
}

} // namespace

bool PlaySoundFile(const std::string& path) {
    gPlayed.push_back(path);
    CloseEffectDevice();
    if (!SdlAudioReady()) return false;
    SDL_AudioSpec format;
    Uint8* data = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(path.c_str(), &format, &data, &length)) return false;
    format.callback = nullptr;
    gEffectDevice = SDL_OpenAudioDevice(nullptr, 0, &format, nullptr, 0);
    bool queued = gEffectDevice && SDL_QueueAudio(gEffectDevice, data, length) == 0;
    SDL_FreeWAV(data);
    if (!queued) {
        CloseEffectDevice();
        return false;
    }
    SDL_PauseAudioDevice(gEffectDevice, 0);
    return true;
}

const std::vector<std::string>& PlayedSoundFiles() { return gPlayed; }
void ClearPlayedSoundFiles() { gPlayed.clear(); }
