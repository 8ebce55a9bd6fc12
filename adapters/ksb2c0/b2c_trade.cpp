/*
 * Builds a text key for a trade, compares two trades member by member and converts a trade into
 * the CTP trade field. A pushed trade takes the last path: OnTradePush fills a B2CTrade from the
 * record, and to_trade_field turns it into the return that is posted. The functions share no state
 * and leave their arguments unchanged.
 */
#include "adapters/ksb2c0/b2c_trade.h"

#include <cstdio>
#include <cstring>

#include "adapters/ksb2c0/b2c_protocol.h"
#include "adapters/skeleton/field_text.h"
#include "common/text_helpers.h"

using ctp_text::field_text;

std::string trade_key(const B2CTrade& t) {
  char key[64];
  // A zero exchange letter becomes '-', since a NUL written by %c would end the returned string
  // there. Exchange 'A', system number 123 and trade number 45 give "A-123-0000000045".
  snprintf(key, sizeof key, "%c-%s-%010d", t.exchange ? t.exchange : '-',
           field_text(t.system_number).c_str(), t.trade_number);
  return key;
}

bool same_trade(const B2CTrade& a, const B2CTrade& b) {
  // Every member is a value (no padding is compared: fields one by one).
  return strcmp(a.user, b.user) == 0 && a.order_number == b.order_number &&
         a.exchange == b.exchange && a.trade_number == b.trade_number &&
         strcmp(a.system_number, b.system_number) == 0 && strcmp(a.account, b.account) == 0 &&
         strcmp(a.client_id, b.client_id) == 0 && strcmp(a.instrument, b.instrument) == 0 &&
         strcmp(a.reference, b.reference) == 0 && a.volume == b.volume && a.price == b.price &&
         strcmp(a.trade_date, b.trade_date) == 0 && strcmp(a.trade_time, b.trade_time) == 0 &&
         a.direction == b.direction && a.offset == b.offset && a.hedge == b.hedge &&
         a.sequence_number == b.sequence_number;
}

CThostFtdcTradeField to_trade_field(const B2CTrade& t) {
  CThostFtdcTradeField f{};
  f.BrokerOrderSeq = t.order_number;
  copy_field(f.ExchangeID, b2c::exchange_id(t.exchange).c_str());
  snprintf(f.TradeID, sizeof f.TradeID, "%11d", t.trade_number);
  copy_field(f.OrderSysID, field_text(t.system_number).c_str());
  copy_field(f.InvestorID, field_text(t.account).c_str());
  copy_field(f.ClientID, field_text(t.client_id).c_str());
  copy_field(f.InstrumentID, field_text(t.instrument).c_str());
  copy_field(f.UserID, field_text(t.user).c_str());
  f.Volume = t.volume;
  f.Price = t.price;
  copy_field(f.TradeDate, field_text(t.trade_date).c_str());
  copy_field(f.TradeTime, field_text(t.trade_time).c_str());
  f.Direction = t.direction == '0' || t.direction == '1' ? t.direction : 'x';
  // The reverse of the mapping in Insert: '2' goes back to '3', CTP's close-today flag. A letter
  // outside the known ones becomes 'x' rather than passing for a valid offset.
  f.OffsetFlag = t.offset == '0' ? '0' : t.offset == '1' ? '1' : t.offset == '2' ? '3' : 'x';
  f.HedgeFlag = t.hedge == '0' ? '1' : t.hedge == '1' ? '3' : 'x';
  f.SequenceNo = t.sequence_number;
  copy_field(f.BusinessUnit, "KST");
  return f;
}
