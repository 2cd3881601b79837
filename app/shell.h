// What the subsystems below the shell reach of it: the main window, the
// switch of its control groups and the wait cursor.  The rest of the shell
// (routing, layouts, menus) stays in app/app.h.
#pragma once

#include "platform/types.h"

extern WindowId MainWnd;
// The play, save and navigation groups, in that order, with one flag.
void EnableControlGroups(bool enable);
void WaitCursorSet();
void WaitCursorEnd();
