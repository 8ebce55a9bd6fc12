// A Prompts that records every message instead of showing a box, and answers questions
// from a script (yes when the script is empty).
#pragma once

#include <QString>
#include <deque>
#include <string>
#include <vector>

#include "terminal/prompts.h"

namespace terminal_test {

class RecordingPrompts : public Prompts {
 public:
  struct Shown {
    std::string kind;  // "information", "warning", "error", "question"
    QString title;
    QString text;
  };

  void Information(const QString& title, const QString& text) override {
    shown.push_back({"information", title, text});
  }
  void Warning(const QString& title, const QString& text) override {
    shown.push_back({"warning", title, text});
  }
  void Error(const QString& title, const QString& text) override {
    shown.push_back({"error", title, text});
  }
  bool Question(const QString& title, const QString& text) override {
    shown.push_back({"question", title, text});
    if (answers.empty()) return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::vector<Shown> shown;
  std::deque<bool> answers;
};

}  // namespace terminal_test
