// StatusTextQueue: the status texts the main window shows, handed over from any thread.
//
// A bounded queue: a text that finds it full is dropped and counted, so a flood can
// never grow it without limit and the loss stays visible. Every function takes the
// queue's own lock; any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

class StatusTextQueue {
 public:
  explicit StatusTextQueue(size_t depth) : depth_(depth) {}

  // false (and the text counted as dropped) when the queue holds depth texts.
  bool Push(std::string text);
  // Moves the oldest text into *out; false when none waits.
  bool Pop(std::string* out);
  size_t Size();
  size_t Dropped();  // texts dropped since the queue was made

 private:
  std::mutex lock_;  // guards texts_ and dropped_
  const size_t depth_;
  std::deque<std::string> texts_;
  size_t dropped_ = 0;
};
