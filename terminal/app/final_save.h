// The save at the end of a run: what could not be written is named in one box offering
// "重试" and "放弃", so edits kept only by this save are never lost without a word.
// GUI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

class Prompts;
class QWidget;

// Runs save (which writes every stored table and returns the paths it could not write)
// until nothing fails or the user answers "放弃" in the box over parent (the window that
// is closing; may be null). true when everything was written, false after "放弃".
bool SaveUntilWrittenOrGivenUp(const std::function<std::vector<std::string>()>& save,
                               Prompts& prompts, QWidget* parent);
