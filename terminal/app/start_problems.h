// What the data module found wrong at the start, told to the user before the login.
#pragma once

class Prompts;
class TdmData;

// Names the damaged or unread data files in one "数据文件" box; then, when saved passwords
// wait for a key file that is gone, asks whether to make a new key, and allows one in
// `data` on yes. GUI thread, before any window is shown.
void TellStartProblems(TdmData& data, Prompts& prompts);
