// ShowLogWindow: brings the floating system-log window to the front. The main window
// sets the hook when it exists; before that (and after it is cleared) the call does
// nothing. GUI thread only.
#pragma once

#include <functional>

void ShowLogWindow();
// Sets the hook (an empty function clears it).
void SetShowLogWindowHook(std::function<void()> hook);
