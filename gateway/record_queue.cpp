/*
 * Hands records from producer threads to a consumer through a ring guarded by one lock: Push
 * copies into the slot behind the last waiting record, Pop copies out of the front slot. The ring
 * starts without storage and grows when a Push finds no free slot. A record that cannot be stored
 * is counted, and its producer gets false instead of waiting.
 */
#include "gateway/record_queue.h"

#include <algorithm>
#include <new>
#include <string>

#include "common/gbk.h"
#include "common/log.h"

namespace {

constexpr size_t kInitialSlots = 16;
constexpr uint64_t kDropLogEvery = 1000;

}  // namespace

RecordQueue::RecordQueue(const char* name) : name_(name) {}

void RecordQueue::Grow() {
  // Capacity runs 16, 32 and so on to 4096, then min(8192, 6000) = 6000.
  size_t capacity = slots_.empty() ? kInitialSlots : std::min(slots_.size() * 2, kLimit);
  std::vector<st_cpack> grown(capacity);
  // Unrolls the ring from its front: with 16 full slots and head_ 5, old slot 5 moves to 0 and old
  // slot 4 to 15, so head_ can restart at 0.
  for (size_t i = 0; i < count_; ++i) grown[i] = slots_[(head_ + i) % slots_.size()];
  slots_.swap(grown);
  head_ = 0;
}

bool RecordQueue::Push(const st_cpack& record) {
  uint64_t dropped_total = 0;
  uint64_t dropped_run = 0;
  {
    CPCritSec guard(&lock_);
    if (count_ < kLimit) {
      bool room = count_ < slots_.size();
      if (!room) {
        try {
          Grow();
          room = true;
        } catch (const std::bad_alloc&) {
          // The allocation throws before Grow changes a member, so the waiting records stay intact
          // and this one counts as a drop.
          room = false;
        }
      }
      if (room) {
        slots_[(head_ + count_) % slots_.size()] = record;
        ++count_;
        dropped_in_run_ = 0;
        return true;
      }
    }
    dropped_total = ++dropped_;
    dropped_run = ++dropped_in_run_;
  }
  // Logged outside the lock: producers never wait on the log file for each other.
  if (dropped_run == 1 || dropped_run % kDropLogEvery == 0) {
    std::string account = gbk_to_utf8(record.account, sizeof record.account);
    print_log(
        "记录队列[%s]已满(%zu条)，丢弃记录 rt=%u rid=%u 账号=%s，本轮已丢弃%llu条，累计%llu条",
        name_, kLimit, record.rt, record.rid, account.c_str(),
        static_cast<unsigned long long>(dropped_run),
        static_cast<unsigned long long>(dropped_total));
  }
  return false;
}

bool RecordQueue::Pop(st_cpack* out) {
  CPCritSec guard(&lock_);
  if (count_ == 0) return false;
  *out = slots_[head_];
  head_ = (head_ + 1) % slots_.size();
  --count_;
  return true;
}

size_t RecordQueue::Size() const {
  CPCritSec guard(&lock_);
  return count_;
}

uint64_t RecordQueue::Dropped() const {
  CPCritSec guard(&lock_);
  return dropped_;
}
