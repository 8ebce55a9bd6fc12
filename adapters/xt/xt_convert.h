// Conversions between the CTP records the terminal and the engine speak and the XT
// records of the trader API: an order insert into an XT ordinary order, and XT's order,
// deal, account and position records into CTP's. Pure functions; any thread.
#pragma once

#include <string>

#include "api/ctp/ctp_fields.h"
#include "api/xt/xt_trader_api.h"

namespace xt_convert {

// The XT order of an order insert: AccountID := InvestorID, Market := market, the
// instrument, price and volume; price type 12 for any price ('1'), 11 for a limit ('2');
// the operation type from Direction and the first CombOffsetFlag (open 0/3, close
// yesterday 9/7, every other close 8/6 for buy/sell); hedge '1'-'3' as the character
// codes 49-51. Values outside those tables keep the XT defaults.
xti::COrdinaryOrder to_ordinary_order(const CThostFtdcInputOrderField& order,
                                      const std::string& market);

// OrderStatus of an XT order status: '2' -> '3', '3' -> '4', '4' -> '2', '5' and '8' ->
// '0', '6' -> '5', '7' -> '1'; every other value (0, '0', '1', '9', ':', unknown ones) ->
// 'a' (unknown).
char order_status(char xt_status);

// The CTP records of XT's. user: the login user (UserID); the XT account id becomes
// InvestorID (AccountID for the account). A deal's BrokerOrderSeq is its order id.
CThostFtdcOrderField to_order(const xti::COrderDetail& d, const std::string& user);
CThostFtdcTradeField to_trade(const xti::CDealDetail& d, const std::string& user);
CThostFtdcTradingAccountField to_account(const xti::CAccountDetail& d);
// PositionDate '1' today / '2' earlier, PosiDirection '2' long / '3' short; the volume
// in Position and in TodayPosition or YdPosition.
CThostFtdcInvestorPositionField to_position(const xti::CPositionStatics& d);

}  // namespace xt_convert
