// Our fixture maker (tools/fixture) as tests outside the AVI library run it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// Options of the paletted fixture: nine 64x48 8-bit frames, the palette
// changing before frames 3 and 6, no index.
inline const std::string kPalettedFixture = "--codec PAL8 --layout noindex --frames 9 --size 64x48";

// Writes `out` with zk-fixture and `options`; false when the tool is not built or failed.
inline bool RunFixtureTool(const std::string& out, const std::string& options) {
    const char* bin = std::getenv("ZK_BINARY_DIR");
    std::string tool = std::string(bin ? bin : "") + "/tools/zk-fixture";
    if (!std::filesystem::exists(tool)) return false;
    return std::system((tool + " --out '" + out + "' " + options + " 2>/dev/null").c_str()) == 0;
}
