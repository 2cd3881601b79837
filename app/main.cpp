// The editor on the real (Qt) backend.
#include "app/app.h"
#include "platform/system.h"

int main() {
    PlatformOptions options;
    options.backend = Backend::Real;
    PlatformInit(options);
    int code = AppMain();
    PlatformShutdown();
    return code;
}
