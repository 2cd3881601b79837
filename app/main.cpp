// The editor on the real (Qt) backend; files named on the command line open
// as if dropped on the window.
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/system.h"

int main(int argc, char** argv) {
    std::vector<std::string> files;
    std::error_code error;
    for (int i = 1; i < argc; ++i) files.push_back(std::filesystem::absolute(argv[i], error).string());
    PlatformOptions options;
    options.backend = Backend::Real;
    PlatformInit(options);
    int code = AppMain(files);
    PlatformShutdown();
    return code;
}
