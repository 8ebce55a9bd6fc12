// One order of the Kingstar B2C back end and its conversion into the order return (400003)
// the system expects. Entries are filled by order answers, queries and pushed records.
#pragma once

#include <string>

#include "api/ctp/ctp_fields.h"

struct B2COrder {
  char account[16] = {};
  char user[12] = {};           // operator of the order (pushes only)
  int order_number = 0;         // the back end's number, key of the order table
  char system_number[16] = {};  // exchange order number
  char exchange = 0;            // B2C exchange letter ('A' is SHFE)
  char instrument[21] = {};
  char status = 0;     // B2C status letter (map_order_status)
  char direction = 0;  // '0' buy, '1' sell
  char offset = 0;     // '0' open, '1' close, '2' close today
  char hedge = 0;      // '0' speculation, '1' hedge
  int volume = 0;
  double price = 0;
  int traded_volume = 0;
  double traded_price = 0;
  char cancel_field1[16] = {};  // what the back end needs to cancel the order
  char cancel_field2[16] = {};
  char client_id[16] = {};
  char insert_date[9] = {};
  char insert_time[9] = {};
  char cancel_time[9] = {};
  char price_type = 0;      // '0' limit, '1' market, others as sent
  char time_condition = 0;  // '1' immediate, else day
  double stop_price = 0;
  char order_ref[13] = {};  // OrderRef of orders placed through this adapter
  int sequence_number = 0;
};

// The order status of the system for a B2C status letter ('a' for any unknown letter).
char map_order_status(char b2c_status);

// True for the B2C statuses after which query and status answers no longer change an
// entry ("bcdqe").
bool is_final_b2c_status(char b2c_status);

// The order return of an entry; FrontID, SessionID and RequestID stay 0 (the caller
// completes them). A system number starting with '0' gives an empty OrderSysID.
CThostFtdcOrderField to_order_field(const B2COrder& order);

namespace b2c {
class ItemReader;
}

// Where the items of an order stand in one B2C text; -1: the text has none.
struct OrderItems {
  int order_number, exchange, instrument, status, direction, offset, hedge, volume, price, traded,
      traded_price, system_number, client_id, insert_time, cancel_time, cancel_field1,
      cancel_field2, price_type, time_condition, stop_price;
};
// A record of the order query (6019).
constexpr OrderItems kOrderRecordItems{5,  3,  6,  8,  10, 12, 14, 16, 17, 18,
                                       19, 21, 22, 24, 28, 30, 35, 37, 38, 39};
// The answer to an order insert (6021).
constexpr OrderItems kInsertAnswerItems{4,  5,  7,  9,  11, 13, 15, 17, 18, 19,
                                        20, 22, 23, 25, 29, 31, 33, 35, 36, -1};
// An order push (16002, 16004); items 43-45 only in a push that has them.
constexpr OrderItems kOrderPushItems{8,  9,  11, 13, 15, 17, 19, 21, 22, 23,
                                     24, 26, 27, 30, 33, -1, 41, 43, 44, 45};

// Reads the order's items into out with the checked reader: the order number at least 1,
// the instrument not empty, volumes in 0..b2c::kVolumeMax, the price a finite number; the
// traded price and the stop price may be blank. The caller checks items.Damaged().
void read_order_items(b2c::ItemReader& items, const OrderItems& at, B2COrder* out);

// Reads one record of the order query (6019) of an account into out; false (logged) when
// the record is damaged.
bool read_order_record(const char* record, const std::string& account, B2COrder* out);
