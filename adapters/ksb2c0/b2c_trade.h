// One trade of the Kingstar B2C back end and its conversion into the trade return (400004)
// the system expects. Trade queries and pushed trades fill entries.
#pragma once

#include <string>

#include "api/ctp/ctp_fields.h"

struct B2CTrade {
  char user[12] = {};  // operator of the trade (pushes only)
  int order_number = 0;
  char exchange = 0;  // B2C exchange letter ('A' is SHFE)
  int trade_number = 0;
  char system_number[16] = {};  // exchange order number
  char account[16] = {};
  char client_id[16] = {};
  char instrument[21] = {};
  char reference[21] = {};  // the back end's reference, sent with the order-status query
  int volume = 0;
  double price = 0;
  char trade_date[9] = {};
  char trade_time[9] = {};
  char direction = 0;  // '0' buy, '1' sell
  char offset = 0;     // '0' open, '1' close, '2' close today
  char hedge = 0;      // '0' speculation, '1' hedge
  int sequence_number = 0;
};

// The key of a trade: exchange letter, system number and trade number.
std::string trade_key(const B2CTrade& trade);

// True when both entries hold the same values.
bool same_trade(const B2CTrade& a, const B2CTrade& b);

// The trade return of an entry (TradeID right-aligned in 11 characters, the exchange id
// of the letter, BusinessUnit "KST").
CThostFtdcTradeField to_trade_field(const B2CTrade& trade);
