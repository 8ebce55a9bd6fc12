// FutInterface: the trading requests several views share, built into a zeroed st_cpack
// and sent through Fut_Request: the order insert with the per-product trading
// restrictions, the cancel of an order row, the close (and reverse) of a position row and
// the funds query. Each returns whether Fut_Request took the request (result 0).
//
// GUI thread only (it reads the data module's datasets and state).
#pragma once

#include <string>

#include "api/ctp/ctp_fields.h"
#include "terminal/bridge/library_link.h"
#include "terminal/bridge/request_id.h"
#include "terminal/data/dataset.h"

struct TIniOptions;
class TdmData;

class FutInterface {
 public:
  FutInterface(TdmData& data, const LibraryLink& link, const TIniOptions& options);

  // Completes order in place (broker and user from the trade login block, limit price
  // and good-for-day unless given, any-price orders immediate-or-cancel, any volume,
  // immediately, not a forced close, RequestID = a fresh id) and sends it as 600009 for
  // its InvestorID; text (when not empty) goes into vsvarstr1. When restrictions apply
  // ([APP] CHECKINST set, or any mdParamInstrument row) a product marked NotAllowTrade,
  // or one whose NotAllowWithPosition exceeds the account's position in the product,
  // is refused: the request goes to the listeners as its own answer with error_id 1 and
  // the reason in vsmess, nothing is sent, and the result is false.
  bool InsertOrder(CThostFtdcInputOrderField& order, const std::string& text = "");
  // Cancels the current row of an order dataset (mdOrder, mdOrder2) when its status
  // still allows it ('1', '3', '4', 'b', 'c'); the request goes to the login account
  // InvestorAccounts names for the row's InvestorID, else to the InvestorID.
  bool CancelOrder(const terminal::Dataset& orders);
  // Closes the current row of a position dataset: the whole position unless volume is
  // above 0 and below it; at price, or (price 0) at the latest quote's bid for a sell or
  // ask for a buy (0 when there is none, so the adapter sends at any price). With reverse
  // an opening order of the same direction, volume and price follows. true without
  // sending for a position of 0; otherwise the last insert's result.
  bool CloseOrReverse(const terminal::Dataset& positions, int volume, bool reverse, double price);
  // The position-detail query 600030 for an investor's instrument; the request goes to
  // the login account InvestorAccounts names for the investor, else to the investor.
  bool QueryPositionDetail(const std::string& broker_id, const std::string& investor_id,
                           const std::string& instrument);
  // The funds query 600020 for an investor.
  bool QueryTradingAccount(const std::string& broker_id, const std::string& investor_id);

 private:
  // The reason an order must not go out, or empty.
  std::string Restriction(const CThostFtdcInputOrderField& order);

  TdmData& data_;
  const LibraryLink& link_;
  const TIniOptions& options_;
  TRequestID request_id_;
};
