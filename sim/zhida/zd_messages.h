// The ZhiDa stand-in's messages built from the broker's CTP-style records, and the text
// helpers both directions use.
#pragma once

#include <string>

#include "api/ctp/ctp_fields.h"
#include "api/zhida/shzd_trade_lib.h"

namespace zdsim {

// Result codes in tag 404: "00000" good, else the number in five digits.
std::string Code(int error_id);
// A price or amount as text: no needless digits; an unset price (DBL_MAX) is "0".
std::string Number(double value);
// "YYYYMMDD" -> "YYYY-MM-DD" (anything else as it is).
std::string DashedDate(const std::string& date);
// A field's text without its blanks at either end.
std::string Trim(const std::string& text);
// ZhiDa's order status (tag 405) for a CTP-style one; "" for the unknown status 'a'
// (an order still on its way), which is not reported.
std::string StatusText(char ctp_status);
// The instrument an order's tag 307 names: the id itself, or its exchange-qualified form
// (HKEX_HSI_2701 or "HKEX HSI 2701": the text after the first separator, joined).
std::string TransformCode(const std::string& code);

// "O1" / "ORS1": an order. currency_account: tag 11.
void OrderMessage(const char* type, const CThostFtdcOrderField& o,
                  const std::string& currency_account, CShZdMessage* m);
// "O3" / "FS1": a fill.
void FillMessage(const char* type, const CThostFtdcTradeField& t,
                 const std::string& currency_account, CShZdMessage* m);
// "C1": a confirmed cancel.
void CancelMessage(const CThostFtdcOrderField& o, const std::string& currency_account,
                   CShZdMessage* m);
// "AC1": one currency's money.
void AccountMessage(const CThostFtdcTradingAccountField& a, const std::string& account,
                    const std::string& currency, CShZdMessage* m);
// "HY": an instrument and its currency.
void InstrumentMessage(const CThostFtdcInstrumentField& i, const std::string& currency,
                       CShZdMessage* m);
// "MA1": a quote.
void QuoteMessage(const CThostFtdcDepthMarketDataField& d, CShZdMessage* m);
// A refusal of type with the code and text (GBK) in 404 and 409.
void RefusalMessage(const char* type, const std::string& account, int error_id,
                    const std::string& text, CShZdMessage* m);

}  // namespace zdsim
