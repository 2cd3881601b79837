// Backend choice and the screen, desktop and audio-device questions that
// depend on it.
#include <QApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

#include "platform/audio.h"
#include "platform/ui/ui_internal.h"

namespace {

std::unique_ptr<UiBackend> gBackend;
Backend gBackendKind = Backend::Headless;

// Qt keeps pointers to these for the life of the application.
int gArgc = 1;
char gArgv0[] = "zelkamedit";
char* gArgv[] = {gArgv0, nullptr};

// The application object lives until the process ends: Qt cannot be set up
// twice in one process, so a later PlatformInit reuses it.
void EnsureApplication(Backend backend) {
    QCoreApplication* app = QCoreApplication::instance();
    if (backend == Backend::Real) {
        if (!app) app = new QApplication(gArgc, gArgv);
        if (!qobject_cast<QApplication*>(app)) {
            std::fprintf(stderr, "PlatformInit: the real backend cannot follow the headless one in one process\n");
            std::abort();
        }
        QGuiApplication::setQuitOnLastWindowClosed(false);
        return;
    }
    if (app) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QGuiApplication(gArgc, gArgv);
}

} // namespace

UiBackend& Ui() {
    if (!gBackend) {
        std::fprintf(stderr, "platform used before PlatformInit\n");
        std::abort();
    }
    return *gBackend;
}

void PlatformInit(const PlatformOptions& options) {
    if (gBackend) PlatformShutdown();
    EnsureApplication(options.backend);
    gBackendKind = options.backend;
    gBackend = options.backend == Backend::Real ? MakeQtBackend() : MakeHeadlessBackend(options);
    SetInstanceLockFolder(options.lockFolder);
}

// Forgets every window without sending it messages: the program has done its
// own shutdown by now.
void PlatformShutdown() {
    if (!gBackend) return;
    StopAcceptingHandedFiles();
    for (WindowId id : TopLevelWindows()) {
        WindowRecord* w = FindWindowRecord(id);
        for (WindowId child : w->children) {
            if (WindowRecord* c = FindWindowRecord(child)) gBackend->WindowDestroyed(*c);
        }
        for (auto& [timerId, period] : w->timers) gBackend->TimerKilled(*w, timerId);
        gBackend->WindowDestroyed(*w);
    }
    ClearWindowTable();
    ClearMessageState();
    ClearGraphicsTables();
    CloseAllWaveOut();
    gBackend.reset();
}

Backend PlatformBackend() { return gBackendKind; }

int32_t VirtualScreenWidth() { return Ui().ScreenWidth(); }
Rect WorkArea() { return Ui().ScreenWorkArea(); }
bool DesktopFolder(std::string& out) { return Ui().Desktop(out); }

int32_t AudioInputDeviceCount() { return Ui().AudioDevices(true); }
int32_t AudioOutputDeviceCount() { return Ui().AudioDevices(false); }

bool AudioOutputDeviceName(int32_t index, std::string& name) {
    name.clear();
    return Ui().AudioOutputName(index, name);
}

void ReportAudioDevices() {
    std::fprintf(stderr,
                 "zelkamedit: sound driver %s, output devices %d, input devices %d; "
                 "SDL_AUDIODRIVER=dummy starts the editor without sound hardware\n",
                 Ui().AudioDriver().c_str(), AudioOutputDeviceCount(), AudioInputDeviceCount());
}
