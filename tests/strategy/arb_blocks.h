// Builders of built-in strategies' parameter blocks for the tests.
#pragma once

#include "common/text_helpers.h"
#include "strategy/arb_param.h"

namespace arb_test {

// Fills a parameter block in steps: Block makes a zeroed one with its name, type and group limit,
// then SetLeg and SetLevel write single entries in place. Entries not set stay zero. Callers keep
// the index within the block's arrays.
inline ArbParam Block(const char* name, int type, uint32_t max_groups = 1) {
  ArbParam b{};
  copy_field(b.name, name);
  b.type = type;
  b.max_groups = max_groups;
  return b;
}
inline void SetLeg(ArbParam& b, int i, const char* id, char direction, double weight = 1,
                   char op = 0, int volume = 1, int slip = 0) {
  ArbLeg& leg = b.legs[i];
  copy_field(leg.instrument, id);
  leg.direction = direction;
  // '0' opens a position; a test that needs another offset changes the leg after this call.
  leg.offset = '0';
  leg.weight = weight;
  leg.op = op;
  leg.volume = volume;
  leg.slip_ticks = slip;
}
inline void SetLevel(ArbParam& b, int i, char open_cond, double open_price, char close_cond,
                     double close_price, int open_volume = 1, int close_volume = 1) {
  ArbLevel& l = b.levels[i];
  l.open_cond = open_cond;
  l.open_price = open_price;
  l.close_cond = close_cond;
  l.close_price = close_price;
  l.open_volume = open_volume;
  l.close_volume = close_volume;
}

}  // namespace arb_test
