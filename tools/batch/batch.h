// zelkamedit-batch: the headless driver and its sub-commands.
#pragma once

#include <string>
#include <vector>

// `zelkamedit-batch info FILE`: what the AVI library reads, as one JSON object.
int BatchInfo(const std::string& path);

// `state`: one JSON object on standard output.
void BatchPrintState();

// Runs the words against the started program; closes it at the end when a
// word has not done so already.  Relative file names of drops are taken
// from startFolder, where the driver was started.  Returns the exit code.
int BatchRunWords(const std::vector<std::string>& words, const std::string& startFolder);
