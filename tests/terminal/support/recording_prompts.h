// A Prompts that records every message instead of showing a box, and answers questions
// and retries from a script (an empty script answers questions yes and retries "放弃", so
// a failure that stays never loops). The parent kept is the window that asked: a retry's
// own parent, else the asking window a WindowPrompts named.
#pragma once

#include <QString>
#include <deque>
#include <string>
#include <vector>

#include "terminal/widgets/prompts.h"

namespace terminal_test {

class RecordingPrompts : public Prompts {
 public:
  struct Shown {
    std::string kind;  // "information", "warning", "error", "question", "retry"
    QString title;
    QString text;
    QWidget* parent = nullptr;
  };

  void Information(const QString& title, const QString& text) override {
    shown.push_back({"information", title, text, asking_window()});
  }
  void Warning(const QString& title, const QString& text) override {
    shown.push_back({"warning", title, text, asking_window()});
  }
  void Error(const QString& title, const QString& text) override {
    shown.push_back({"error", title, text, asking_window()});
  }
  bool Question(const QString& title, const QString& text) override {
    shown.push_back({"question", title, text, asking_window()});
    return Answer(true);
  }
  bool RetryOrGiveUp(QWidget* parent, const QString& title, const QString& text) override {
    shown.push_back({"retry", title, text, parent ? parent : asking_window()});
    return Answer(false);
  }

  std::vector<Shown> shown;
  std::deque<bool> answers;

 private:
  bool Answer(bool unscripted) {
    if (answers.empty()) return unscripted;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

}  // namespace terminal_test
