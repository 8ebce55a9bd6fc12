/*
 * Reads the text of an order into a B2COrder and later turns that entry into a
 * CThostFtdcOrderField. read_order_items takes the values through an ItemReader at the positions
 * an OrderItems table gives, so one function serves several layouts; read_order_record adds the
 * account and the damage check. An entry keeps the B2C letters as received, and to_order_field
 * translates them with the small mapping functions.
 */
#include "adapters/ksb2c0/b2c_order.h"

#include <cstdio>
#include <cstring>

#include "adapters/ksb2c0/b2c_protocol.h"
#include "adapters/skeleton/field_text.h"
#include "common/text_helpers.h"

// 'd', 'f' and 'g' all become '5' (canceled in CTP), so the result cannot be mapped back.
// is_final_b2c_status therefore needs the B2C letter, and of these three it accepts 'd' alone.
char map_order_status(char b2c_status) {
  switch (b2c_status) {
    case 'a':
      return '3';
    case 'b':
      return '2';
    case 'c':
      return '0';
    case 'd':
      return '5';
    case 'e':
      return 'x';
    case 'f':
      return '5';
    case 'g':
      return '5';
    case 'n':
      return 'b';
    case 'p':
      return '1';
    case 'q':
      return '4';
    default:
      return 'a';
  }
}

bool is_final_b2c_status(char b2c_status) {
  // strchr also finds the terminating null, so without the test for 0 an entry that has no status
  // yet would count as final.
  return b2c_status != 0 && strchr("bcdqe", b2c_status) != nullptr;
}

namespace {

char direction_of(char d) { return d == '0' || d == '1' ? d : 'x'; }

// The codes differ between the two sides: '2' is close today here but force close in CTP, where
// close today is '3'.
char offset_of(char o) {
  switch (o) {
    case '0':
      return '0';
    case '1':
      return '1';
    case '2':
      return '3';
    default:
      return 'x';
  }
}

char hedge_of(char h) {
  switch (h) {
    case '0':
      return '1';
    case '1':
      return '3';
    default:
      return 'x';
  }
}

char price_type_of(char p) {
  switch (p) {
    case '1':
    case '3':
    case '4':
      return '4';
    case '2':
      return '3';
    default:
      return '2';
  }
}

}  // namespace

CThostFtdcOrderField to_order_field(const B2COrder& o) {
  using ctp_text::field_text;
  CThostFtdcOrderField f{};
  copy_field(f.InvestorID, field_text(o.account).c_str());
  copy_field(f.UserID, field_text(o.user).c_str());
  f.BrokerOrderSeq = o.order_number;
  snprintf(f.OrderLocalID, sizeof f.OrderLocalID, "%d", o.order_number);
  if (o.system_number[0] != '0') copy_field(f.OrderSysID, field_text(o.system_number).c_str());
  copy_field(f.ExchangeID, b2c::exchange_id(o.exchange).c_str());
  copy_field(f.InstrumentID, field_text(o.instrument).c_str());
  f.OrderStatus = map_order_status(o.status);
  f.Direction = direction_of(o.direction);
  f.CombOffsetFlag[0] = offset_of(o.offset);
  f.CombHedgeFlag[0] = hedge_of(o.hedge);
  f.VolumeTotalOriginal = o.volume;
  f.LimitPrice = o.price;
  f.VolumeTraded = o.traded_volume;
  copy_field(f.ClientID, field_text(o.client_id).c_str());
  copy_field(f.InsertDate, field_text(o.insert_date).c_str());
  copy_field(f.InsertTime, field_text(o.insert_time).c_str());
  copy_field(f.CancelTime, field_text(o.cancel_time).c_str());
  f.OrderPriceType = price_type_of(o.price_type);
  f.TimeCondition = o.time_condition == '1' ? '1' : '3';
  f.StopPrice = o.stop_price;
  copy_field(f.OrderRef, field_text(o.order_ref).c_str());
  f.SequenceNo = o.sequence_number;
  copy_field(f.BusinessUnit, "KST");
  return f;
}

// Reads on after a damaged item, so out may then hold zeros; a caller that must keep its old entry
// reads into a separate one first, as read_order_record does. Fields without a position in
// OrderItems, such as account and order_ref, keep their values.
void read_order_items(b2c::ItemReader& items, const OrderItems& at, B2COrder* out) {
  using b2c::copy_item;
  B2COrder& o = *out;
  o.order_number = items.Int(at.order_number, 1);
  o.exchange = items.Letter(at.exchange);
  copy_item(o.instrument, items.RequiredText(at.instrument));
  o.status = items.Letter(at.status);
  o.direction = items.Letter(at.direction);
  o.offset = items.Letter(at.offset);
  o.hedge = items.Letter(at.hedge);
  o.volume = items.Int(at.volume, 0, b2c::kVolumeMax);
  o.price = items.Number(at.price);
  o.traded_volume = items.Int(at.traded, 0, b2c::kVolumeMax);
  o.traded_price = items.OptionalNumber(at.traded_price);
  copy_item(o.system_number, items.Item(at.system_number));
  copy_item(o.client_id, items.Item(at.client_id));
  copy_item(o.insert_time, items.Item(at.insert_time));
  copy_item(o.cancel_time, items.Item(at.cancel_time));
  // A position of -1 leaves the field as it was: a push (kOrderPushItems) does not clear a
  // cancel_field1 already in the entry.
  if (at.cancel_field1 >= 0) copy_item(o.cancel_field1, items.Item(at.cancel_field1));
  copy_item(o.cancel_field2, items.Item(at.cancel_field2));
  if (at.price_type >= 0) o.price_type = items.Letter(at.price_type);
  if (at.time_condition >= 0) o.time_condition = items.Letter(at.time_condition);
  if (at.stop_price >= 0) o.stop_price = items.OptionalNumber(at.stop_price);
}

bool read_order_record(const char* record, const std::string& account, B2COrder* out) {
  b2c::ItemReader items(record);
  B2COrder o;
  read_order_items(items, kOrderRecordItems, &o);
  copy_field(o.account, account.c_str());
  if (!b2c::record_usable(items, "6019", record)) return false;
  *out = o;
  return true;
}
