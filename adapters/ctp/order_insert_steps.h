// The steps of an order insert (600009) that every reporter taking CTP order records
// shares: the order flag of BusinessUnit ("Q" a quick order), the reference, the order
// check of every adapter (order_check.h), prices brought to 3 decimals with the
// market-order rule, the open limit of [APP] LIMIT, the
// quick close split into close-today and close on SHFE and INE, and one 600009 answer
// per order sent or refused. What differs between reporters (where references come
// from, which fields the reporter fills, how the positions and working orders are kept,
// how an order is sent) comes through OrderInsertHost.
//
// Also the counting helpers the open limit and the quick close read, over a position
// snapshot and an order book the caller holds locked.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "api/ctp/ctp_fields.h"

namespace order_insert {

// What may be opened when neither the product nor "*" has a limit.
constexpr int kUnlimitedOpen = 5000;

// What may still be closed of a position: total and today's lots.
struct Closable {
  int total = 0;
  int today = 0;
};

class OrderInsertHost {
 public:
  virtual ~OrderInsertHost() = default;
  // Gives a plain order its reference where the reporter sets one (an empty OrderRef,
  // or always on a back end that derives it). false: no reference is left.
  virtual bool AssignOrderRef(CThostFtdcInputOrderField* order, uint32_t request_id) = 0;
  // A fresh reference for a quick order or a part of a split close. false: none left.
  virtual bool TakeOrderRef(CThostFtdcInputOrderField* order) = 0;
  // Fills what the reporter owns (broker id, investor, user, minimum volume).
  virtual void CompleteOrder(CThostFtdcInputOrderField* order) = 0;
  // Lots of the product of instrument that may still be opened on that side.
  virtual int OpenRemaining(const std::string& instrument, char direction, char hedge_flag) = 0;
  // What may still be closed of (instrument, position direction, hedge flag).
  virtual Closable ClosableToday(const std::string& instrument, char posi_direction,
                                 char hedge_flag) = 0;
  // The exchange of an instrument as far as the reporter knows it (empty: unknown).
  virtual std::string ExchangeOf(const std::string& instrument) = 0;
  // Sends one order and answers it with a 600009 record; the result of the send.
  virtual int SendOrder(CThostFtdcInputOrderField* order, uint32_t request_id) = 0;
  // Answers an order the reporter refused with a 600009 record carrying the code.
  virtual void AnswerOrder(const CThostFtdcInputOrderField& order, uint32_t request_id,
                           int result) = 0;
  // true: every quick order that does not close is held to the open limit, whatever its
  // offset (a quick close-today too); false: opens only.
  virtual bool LimitsEveryQuickOrder() { return false; }
};

// Runs the steps for one 600009 record. Returns the result of the last order sent, the
// adapter's code when it refused the order itself (999 open limit, the order check's
// codes, 994 no reference left), 0 when nothing was sent. ReporterThread.
int run_order_insert(OrderInsertHost& host, CThostFtdcInputOrderField* order, uint32_t request_id);

// Order statuses still working: part traded and queueing, not traded and queueing, not
// traded and not queueing, unknown, not touched, touched.
bool is_working(char status);

// The open limit of a product ([APP] LIMIT, else "*"); false when neither has one.
bool open_limit_of(const std::string& product, int* limit);

using PositionMap = std::map<std::string, CThostFtdcInvestorPositionField>;
using OrderMap = std::map<int, CThostFtdcOrderField>;

// Lots held in the snapshot by account in every contract of product, on one position
// direction ('2' long, '3' short) and hedge flag.
int held_in_product(const PositionMap& snapshot, const std::string& account,
                    const std::string& product, char posi_direction, char hedge_flag);
// Lots still working in open orders of product on one side (Direction).
int working_opens(const OrderMap& orders, const std::string& product, char direction);
// Adds the snapshot's lots of account in (instrument, position direction, hedge flag).
void add_position(const PositionMap& snapshot, const std::string& account,
                  const std::string& instrument, char posi_direction, char hedge_flag,
                  Closable* closable);
// Takes off what working orders of the closing side of that position on instrument
// hold already (close-today orders also from today's lots). Orders of other
// instruments hold none of it.
void subtract_working_closes(const OrderMap& orders, const std::string& instrument,
                             char posi_direction, Closable* closable);

}  // namespace order_insert
