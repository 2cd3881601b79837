// zelkamedit-batch: `info FILE` answers from the AVI library alone; every
// other command line goes to the whole program in zelkamedit-batch-words,
// so reading a file's layout does not start Qt, SDL and the editor.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/batch/batch.h"

namespace {

constexpr const char* WORDS_DRIVER = "zelkamedit-batch-words";

// Beside this program, wherever it was started from.
std::string WordsDriverPath() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return WORDS_DRIVER;
    return (self.parent_path() / WORDS_DRIVER).string();
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "info") return BatchInfo(argv[2]);
    std::string driver = WordsDriverPath();
    argv[0] = driver.data();
    execv(driver.c_str(), argv);
    std::perror(driver.c_str());
    return 2;
}
