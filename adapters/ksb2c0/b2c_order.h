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

// Reads one record of the order query (6019) of an account into out; false (logged) when
// the record is damaged: its order number, volumes or prices are no numbers, or its
// instrument is empty.
bool read_order_record(const char* record, const std::string& account, B2COrder* out);
