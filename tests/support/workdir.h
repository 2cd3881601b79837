// A fresh folder under /tmp for one test, made the current directory and
// removed again at the end.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

inline std::string MakeWorkDir(const std::string& prefix) {
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) return {};
    if (chdir(tmpl.c_str()) != 0) return {};
    return tmpl;
}

inline void RemoveWorkDir(const std::string& dir) {
    if (!dir.empty() && chdir("/") == 0) std::filesystem::remove_all(dir);
}
