// Sound devices as SDL sees them.
#include <SDL.h>

#include "platform/ui/ui_internal.h"

namespace {

// SDL would otherwise catch SIGINT and SIGTERM for an event loop we never
// run, and the editor could no longer be ended by a signal.
bool InitAudio() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

bool AudioReady() {
    static bool ready = InitAudio();
    return ready;
}

} // namespace

// SDL answers -1 when it cannot list the devices but has a default one.
int32_t SdlAudioDeviceCount(bool capture) {
    if (!AudioReady()) return 0;
    int count = SDL_GetNumAudioDevices(capture ? 1 : 0);
    return count < 0 ? 1 : count;
}

bool SdlAudioOutputName(int32_t index, std::string& name) {
    if (!AudioReady()) return false;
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
