// zelkamedit-batch: the headless driver and its sub-commands.
#pragma once

#include <string>

// `zelkamedit-batch info FILE`: what the AVI library reads, as one JSON object.
int BatchInfo(const std::string& path);
