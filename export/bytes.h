// The save's RIFF fields: the readers and writers are the AVI library's own.
#pragma once

#include "platform/bytes.h"
