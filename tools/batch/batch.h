// zelkamedit-batch: the headless driver and its sub-commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// `zelkamedit-batch info FILE`: what the AVI library reads, as one JSON object.
int BatchInfo(const std::string& path);

// `state`: one JSON object on standard output.
void BatchPrintState();

// Runs the words against the started program; closes it at the end when a
// word has not done so already.  Relative file names of drops are taken
// from startFolder, where the driver was started.  Returns the exit code.
// "ctrl+shift+z", "Right", "F1": false for a name the driver does not know.
bool ParseKeyName(const std::string& name, uint32_t& key, uint32_t& modifiers);

int BatchRunWords(const std::vector<std::string>& words, const std::string& startFolder);
