// A file manager's side of a drag and drop on a real X server (XDND), and
// the close box of a window, for the tests that run the program under Xvfb.
// libX11 is loaded at run time; every routine fails when it is missing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Drops the files (absolute paths) at client point (x, y) of the top-level
// window; true when the target accepted and finished the drop.
bool XdndDropFiles(const std::string& display, uint64_t window, int x, int y, const std::vector<std::string>& paths);
// Sends WM_DELETE_WINDOW, as a click on the close box does.
bool XCloseWindow(const std::string& display, uint64_t window);
