// Every one of the trader API's 99 callback slots, called on a thread of its own as the
// API's thread calls them: which record it posts (type code, request id, last flag),
// how many bytes of the record the body carries, and whether the callback's error record
// reaches error_id / vsmess. Slots the adapter does not use post nothing.
//
// The records are filled to the last byte with non-zero bytes, so no text field is
// terminated: the slots must read them within their widths (the sanitizer build checks).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <ostream>
#include <thread>
#include <vector>

#include "common/gbk.h"
#include "common/platform.h"
#include "tests/adapters/ctp_test_support.h"

using namespace adapter_test;

namespace {

using Invoke = void (*)(CThostFtdcTraderSpi* spi, void* record, CThostFtdcRspInfoField* error,
                        int request_id, bool is_last);

// The kind of a callback decides what its posted pack must look like. CheckPosted uses it twice:
// kAnswer and kRspError carry the request id while the others carry 0, and kAnswer and kErrorPush
// are the ones that pass an error record on.
enum class Kind {
  kAnswer,     // record, error record, request id, last flag
  kPush,       // record only: request id 0, last
  kErrorPush,  // record and error record: request id 0, last
  kEvent,      // no record (OnFrontConnected) or an int (disconnect, heartbeat)
  kRspError,   // OnRspError: the error record is the payload
};

// One row of the table: how to call a slot and what to expect from it. The macros fill the members
// by position, so their order must not change. The last three have defaults and can be left out of
// a row, so a new optional member belongs at the end.
struct SlotCase {
  int slot;
  const char* name;
  Kind kind;
  uint32_t code;  // 0: the slot posts nothing
  size_t size;    // bytes of the record the body carries
  Invoke invoke;
  // Reaches the slot as its last flag, where it has one, and is compared with the pack: true means
  // `more` 0, false means `more` 1. Push slots have no such flag and keep the default.
  bool is_last = true;
  // Bytes of the record the adapter fills in itself (not compared).
  size_t changed_offset = 0;
  // The skipped range runs from changed_offset up to but not including changed_offset +
  // changed_size. With the default size of 0 it is empty, and every byte of the record is
  // compared.
  size_t changed_size = 0;
};
// gtest finds this function by the argument's type and uses it in its messages. Without it a
// failing row would be shown as raw bytes, function pointer included.
void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.slot << " " << c.name; }

// Builds the row of an answer slot. The lambda captures nothing, so it converts to the plain
// function pointer Invoke. It casts the untyped record to Record, and the call does not compile if
// that is not the type the slot takes. The slot's name becomes the text of the row through
// `#slot`.
#define ANSWER(n, slot, Record, code, size)                                                 \
  SlotCase {                                                                                \
    n, #slot, Kind::kAnswer, code, size,                                                    \
        [](CThostFtdcTraderSpi* s, void* r, CThostFtdcRspInfoField* e, int id, bool last) { \
          s->slot(static_cast<Record*>(r), e, id, last);                                    \
        }                                                                                   \
  }
// A push has neither error record, request id nor last flag, so the lambda drops those three
// arguments. Running such a slot with an error record must therefore give the same pack as running
// it without.
#define PUSH(n, slot, Record, code, size)                                         \
  SlotCase {                                                                      \
    n, #slot, Kind::kPush, code, size,                                            \
        [](CThostFtdcTraderSpi* s, void* r, CThostFtdcRspInfoField*, int, bool) { \
          s->slot(static_cast<Record*>(r));                                       \
        }                                                                         \
  }
// Passes the error record on but drops the request id and last flag, which these callbacks do not
// have. The expected pack has request id 0 and `more` 0, with the error filled in on the second
// pass.
#define ERROR_PUSH(n, slot, Record, code, size)                                     \
  SlotCase {                                                                        \
    n, #slot, Kind::kErrorPush, code, size,                                         \
        [](CThostFtdcTraderSpi* s, void* r, CThostFtdcRspInfoField* e, int, bool) { \
          s->slot(static_cast<Record*>(r), e);                                      \
        }                                                                           \
  }

// One row for each slot, numbered 0 to 98. The number serves for messages and test names and plays
// no part in the call. A code of 0 marks a slot that must stay silent, whatever the size says. The
// size is spelled out and not taken from sizeof, so a record layout that shifts shows up as a
// failing row.
const SlotCase kSlots[] = {
    {0, "OnFrontConnected", Kind::kEvent, 400000, 0,
     [](CThostFtdcTraderSpi* s, void*, CThostFtdcRspInfoField*, int, bool) {
       // No record is passed, so the row's size is 0. CheckPosted then expects a pack with no
       // record, success 0 and a body that begins with zeros.
       s->OnFrontConnected();
     }},
    {1, "OnFrontDisconnected", Kind::kEvent, 400001, 4,
     [](CThostFtdcTraderSpi* s, void* r, CThostFtdcRspInfoField*, int, bool) {
       int reason;
       // The record is a plain byte buffer, so the int is copied out of it and not read through a
       // cast pointer. It consists of the pattern's first four bytes, '0' to '3', which is
       // 0x33323130 on a little-endian machine, and the same four bytes must come back in the
       // body.
       std::memcpy(&reason, r, sizeof reason);
       s->OnFrontDisconnected(reason);
     }},
    {2, "OnHeartBeatWarning", Kind::kEvent, 400002, 4,
     [](CThostFtdcTraderSpi* s, void* r, CThostFtdcRspInfoField*, int, bool) {
       int lapse;
       std::memcpy(&lapse, r, sizeof lapse);
       s->OnHeartBeatWarning(lapse);
     }},
    ANSWER(3, OnRspAuthenticate, CThostFtdcRspAuthenticateField, 600000, 38),
    ANSWER(4, OnRspUserLogin, CThostFtdcRspUserLoginField, 600005, 156),
    ANSWER(5, OnRspUserLogout, CThostFtdcUserLogoutField, 600006, 27),
    // The password answers leave without their passwords (checked on their own below).
    [] {
      // The lambda is called on the spot: it takes the macro's row, sets the optional members and
      // returns the result as the array element.
      SlotCase c =
          ANSWER(6, OnRspUserPasswordUpdate, CThostFtdcUserPasswordUpdateField, 600007, 109);
      c.changed_offset = offsetof(CThostFtdcUserPasswordUpdateField, OldPassword);
      // Covers both passwords, which lie next to each other. After 11 bytes of broker and 16 of
      // user id they fill bytes 27 to 108, so just the first 27 of the 109 bytes are compared.
      c.changed_size = 2 * sizeof(TThostFtdcPasswordType);
      return c;
    }(),
    [] {
      SlotCase c = ANSWER(7, OnRspTradingAccountPasswordUpdate,
                          CThostFtdcTradingAccountPasswordUpdateField, 600008, 110);
      c.changed_offset = offsetof(CThostFtdcTradingAccountPasswordUpdateField, OldPassword);
      // Here a field follows the passwords: they take bytes 24 to 105, and the 4 bytes of
      // CurrencyID behind them are compared again up to the size of 110.
      c.changed_size = 2 * sizeof(TThostFtdcPasswordType);
      return c;
    }(),
    ANSWER(8, OnRspOrderInsert, CThostFtdcInputOrderField, 600009, 184),
    ANSWER(9, OnRspParkedOrderInsert, CThostFtdcParkedOrderField, 600010, 296),
    ANSWER(10, OnRspParkedOrderAction, CThostFtdcParkedOrderActionField, 600011, 256),
    ANSWER(11, OnRspOrderAction, CThostFtdcInputOrderActionField, 600012, 152),
    ANSWER(12, OnRspQueryMaxOrderVolume, CThostFtdcQueryMaxOrderVolumeField, 600013, 64),
    ANSWER(13, OnRspSettlementInfoConfirm, CThostFtdcSettlementInfoConfirmField, 600014, 42),
    ANSWER(14, OnRspRemoveParkedOrder, CThostFtdcRemoveParkedOrderField, 600015, 37),
    ANSWER(15, OnRspRemoveParkedOrderAction, CThostFtdcRemoveParkedOrderActionField, 600016, 37),
    ANSWER(16, OnRspExecOrderInsert, CThostFtdcInputExecOrderField, 0, 0),
    ANSWER(17, OnRspExecOrderAction, CThostFtdcInputExecOrderActionField, 0, 0),
    ANSWER(18, OnRspForQuoteInsert, CThostFtdcInputForQuoteField, 0, 0),
    ANSWER(19, OnRspQuoteInsert, CThostFtdcInputQuoteField, 0, 0),
    ANSWER(20, OnRspQuoteAction, CThostFtdcInputQuoteActionField, 0, 0),
    ANSWER(21, OnRspQryOrder, CThostFtdcOrderField, 600017, 576),
    ANSWER(22, OnRspQryTrade, CThostFtdcTradeField, 600018, 320),
    // The position answer is aggregated: CashIn carries the average open price.
    [] {
      SlotCase c =
          ANSWER(23, OnRspQryInvestorPosition, CThostFtdcInvestorPositionField, 600019, 328);
      // The average is computed by the adapter, so these 8 bytes cannot match the pattern. The
      // other sums are still compared: with a single record under the key, a sum equals the
      // record's own value. The row keeps the last flag true, because without it the record would
      // be collected and not posted.
      c.changed_offset = offsetof(CThostFtdcInvestorPositionField, CashIn);
      c.changed_size = sizeof(double);
      return c;
    }(),
    ANSWER(24, OnRspQryTradingAccount, CThostFtdcTradingAccountField, 600020, 376),
    ANSWER(25, OnRspQryInvestor, CThostFtdcInvestorField, 600021, 396),
    ANSWER(26, OnRspQryTradingCode, CThostFtdcTradingCodeField, 600022, 52),
    ANSWER(27, OnRspQryInstrumentMarginRate, CThostFtdcInstrumentMarginRateField, 600023, 104),
    ANSWER(28, OnRspQryInstrumentCommissionRate, CThostFtdcInstrumentCommissionRateField, 600024,
           104),
    ANSWER(29, OnRspQryExchange, CThostFtdcExchangeField, 600025, 71),
    ANSWER(30, OnRspQryProduct, CThostFtdcProductField, 0, 0),
    // Not the last record: a last one that passes the filter is posted twice.
    [] {
      SlotCase c = ANSWER(31, OnRspQryInstrument, CThostFtdcInstrumentField, 600026, 296);
      // As the row says it is not the last record, the pack is expected with `more` 1.
      c.is_last = false;
      return c;
    }(),
    ANSWER(32, OnRspQryDepthMarketData, CThostFtdcDepthMarketDataField, 600027, 408),
    ANSWER(33, OnRspQrySettlementInfo, CThostFtdcSettlementInfoField, 600028, 548),
    ANSWER(34, OnRspQryTransferBank, CThostFtdcTransferBankField, 600029, 116),
    ANSWER(35, OnRspQryInvestorPositionDetail, CThostFtdcInvestorPositionDetailField, 600030, 264),
    ANSWER(36, OnRspQryNotice, CThostFtdcNoticeField, 600031, 514),
    ANSWER(37, OnRspQrySettlementInfoConfirm, CThostFtdcSettlementInfoConfirmField, 600032, 42),
    ANSWER(38, OnRspQryInvestorPositionCombineDetail, CThostFtdcInvestorPositionCombineDetailField,
           600033, 216),
    ANSWER(39, OnRspQryCFMMCTradingAccountKey, CThostFtdcCFMMCTradingAccountKeyField, 600034, 64),
    ANSWER(40, OnRspQryEWarrantOffset, CThostFtdcEWarrantOffsetField, 0, 0),
    ANSWER(41, OnRspQryInvestorProductGroupMargin, CThostFtdcInvestorProductGroupMarginField, 0, 0),
    ANSWER(42, OnRspQryExchangeMarginRate, CThostFtdcExchangeMarginRateField, 0, 0),
    ANSWER(43, OnRspQryExchangeMarginRateAdjust, CThostFtdcExchangeMarginRateAdjustField, 0, 0),
    ANSWER(44, OnRspQryExchangeRate, CThostFtdcExchangeRateField, 0, 0),
    ANSWER(45, OnRspQrySecAgentACIDMap, CThostFtdcSecAgentACIDMapField, 0, 0),
    ANSWER(46, OnRspQryOptionInstrTradeCost, CThostFtdcOptionInstrTradeCostField, 0, 0),
    ANSWER(47, OnRspQryOptionInstrCommRate, CThostFtdcOptionInstrCommRateField, 0, 0),
    ANSWER(48, OnRspQryExecOrder, CThostFtdcExecOrderField, 0, 0),
    ANSWER(49, OnRspQryForQuote, CThostFtdcForQuoteField, 0, 0),
    ANSWER(50, OnRspQryQuote, CThostFtdcQuoteField, 0, 0),
    ANSWER(51, OnRspQryTransferSerial, CThostFtdcTransferSerialField, 600035, 416),
    ANSWER(52, OnRspQryAccountregister, CThostFtdcAccountregisterField, 600045, 248),
    {53, "OnRspError", Kind::kRspError, 100001, 88,
     [](CThostFtdcTraderSpi* s, void* r, CThostFtdcRspInfoField*, int id, bool last) {
       // The error record travels here as the payload, through the record pointer. The separate
       // error argument is ignored, so both passes of the test make the same call.
       s->OnRspError(static_cast<CThostFtdcRspInfoField*>(r), id, last);
     }},
    PUSH(54, OnRtnOrder, CThostFtdcOrderField, 400003, 576),
    PUSH(55, OnRtnTrade, CThostFtdcTradeField, 400004, 320),
    ERROR_PUSH(56, OnErrRtnOrderInsert, CThostFtdcInputOrderField, 400005, 184),
    ERROR_PUSH(57, OnErrRtnOrderAction, CThostFtdcOrderActionField, 400006, 344),
    PUSH(58, OnRtnInstrumentStatus, CThostFtdcInstrumentStatusField, 400007, 100),
    PUSH(59, OnRtnTradingNotice, CThostFtdcTradingNoticeInfoField, 400008, 540),
    PUSH(60, OnRtnErrorConditionalOrder, CThostFtdcErrorConditionalOrderField, 400009, 664),
    PUSH(61, OnRtnExecOrder, CThostFtdcExecOrderField, 0, 0),
    ERROR_PUSH(62, OnErrRtnExecOrderInsert, CThostFtdcInputExecOrderField, 0, 0),
    ERROR_PUSH(63, OnErrRtnExecOrderAction, CThostFtdcExecOrderActionField, 0, 0),
    ERROR_PUSH(64, OnErrRtnForQuoteInsert, CThostFtdcInputForQuoteField, 0, 0),
    PUSH(65, OnRtnQuote, CThostFtdcQuoteField, 0, 0),
    ERROR_PUSH(66, OnErrRtnQuoteInsert, CThostFtdcInputQuoteField, 0, 0),
    ERROR_PUSH(67, OnErrRtnQuoteAction, CThostFtdcQuoteActionField, 0, 0),
    PUSH(68, OnRtnForQuoteRsp, CThostFtdcForQuoteRspField, 0, 0),
    PUSH(69, OnRtnCFMMCTradingAccountToken, CThostFtdcCFMMCTradingAccountTokenField, 0, 0),
    ANSWER(70, OnRspQryContractBank, CThostFtdcContractBankField, 600036, 121),
    ANSWER(71, OnRspQryParkedOrder, CThostFtdcParkedOrderField, 600037, 296),
    ANSWER(72, OnRspQryParkedOrderAction, CThostFtdcParkedOrderActionField, 600038, 256),
    ANSWER(73, OnRspQryTradingNotice, CThostFtdcTradingNoticeField, 600039, 564),
    ANSWER(74, OnRspQryBrokerTradingParams, CThostFtdcBrokerTradingParamsField, 600040, 32),
    ANSWER(75, OnRspQryBrokerTradingAlgos, CThostFtdcBrokerTradingAlgosField, 600041, 54),
    ANSWER(76, OnRspQueryCFMMCTradingAccountToken, CThostFtdcQueryCFMMCTradingAccountTokenField, 0,
           0),
    PUSH(77, OnRtnFromBankToFutureByBank, CThostFtdcRspTransferField, 400010, 792),
    PUSH(78, OnRtnFromFutureToBankByBank, CThostFtdcRspTransferField, 400011, 792),
    PUSH(79, OnRtnRepealFromBankToFutureByBank, CThostFtdcRspRepealField, 400012, 832),
    PUSH(80, OnRtnRepealFromFutureToBankByBank, CThostFtdcRspRepealField, 400013, 832),
    PUSH(81, OnRtnFromBankToFutureByFuture, CThostFtdcRspTransferField, 400014, 792),
    PUSH(82, OnRtnFromFutureToBankByFuture, CThostFtdcRspTransferField, 400015, 792),
    PUSH(83, OnRtnRepealFromBankToFutureByFutureManual, CThostFtdcRspRepealField, 400016, 832),
    PUSH(84, OnRtnRepealFromFutureToBankByFutureManual, CThostFtdcRspRepealField, 400017, 832),
    PUSH(85, OnRtnQueryBankBalanceByFuture, CThostFtdcNotifyQueryAccountField, 400018, 632),
    ERROR_PUSH(86, OnErrRtnBankToFutureByFuture, CThostFtdcReqTransferField, 400019, 704),
    ERROR_PUSH(87, OnErrRtnFutureToBankByFuture, CThostFtdcReqTransferField, 400020, 704),
    ERROR_PUSH(88, OnErrRtnRepealBankToFutureByFutureManual, CThostFtdcReqRepealField, 400021, 744),
    ERROR_PUSH(89, OnErrRtnRepealFutureToBankByFutureManual, CThostFtdcReqRepealField, 400022, 744),
    ERROR_PUSH(90, OnErrRtnQueryBankBalanceByFuture, CThostFtdcReqQueryAccountField, 400023, 524),
    PUSH(91, OnRtnRepealFromBankToFutureByFuture, CThostFtdcRspRepealField, 400024, 832),
    PUSH(92, OnRtnRepealFromFutureToBankByFuture, CThostFtdcRspRepealField, 400025, 832),
    ANSWER(93, OnRspFromBankToFutureByFuture, CThostFtdcReqTransferField, 600042, 704),
    ANSWER(94, OnRspFromFutureToBankByFuture, CThostFtdcReqTransferField, 600043, 704),
    ANSWER(95, OnRspQueryBankAccountMoneyByFuture, CThostFtdcReqQueryAccountField, 600044, 524),
    PUSH(96, OnRtnOpenAccountByBank, CThostFtdcOpenAccountField, 0, 0),
    PUSH(97, OnRtnCancelAccountByBank, CThostFtdcCancelAccountField, 0, 0),
    PUSH(98, OnRtnChangeAccountByBank, CThostFtdcChangeAccountField, 0, 0),
};

#undef ANSWER
#undef PUSH
#undef ERROR_PUSH

// Differs from 0, so that a pack of an answer slot, which must carry it, can be told from one of a
// push slot, which must carry 0.
constexpr int kRequestId = 31;
constexpr size_t kRecordBytes = 1024;  // more than the largest record (832)

// Non-zero bytes everywhere: no text field of the record is terminated.
std::vector<char> pattern() {
  std::vector<char> bytes(kRecordBytes);
  // The bytes run from '0' (48) to 'Z' (90) and then start again. Because neighbours differ and
  // the cycle is 43 long, a body copied from an offset that is off by a few bytes does not match.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('0' + i % 43);
  return bytes;
}

// Joins the reporter fixture with one row of the table as parameter, so that each slot becomes a
// test of its own and a failure in one does not hide the others.
class CallbackSlotTest : public CtpReporterTest, public ::testing::WithParamInterface<SlotCase> {
 protected:
  // Calls the slot on a thread of its own; returns that thread's id.
  uint32_t CallOnApiThread(CThostFtdcTraderSpi* spi, void* record, CThostFtdcRspInfoField* error) {
    // Written by the new thread and read after the join, which orders the two accesses. It needs
    // no lock or atomic as long as the join stays before the return.
    uint32_t thread_id = 0;
    std::thread api_thread([&] {
      thread_id = platform::current_thread_id();
      // The callback gets the row's last flag and the fixed request id whatever its kind. The
      // lambda in the row decides which of them the slot sees.
      GetParam().invoke(spi, record, error, kRequestId, GetParam().is_last);
    });
    api_thread.join();
    return thread_id;
  }

  // Checks one posted record against the slot's row.
  void CheckPosted(const Delivered& got, uint32_t api_thread, const std::vector<char>& record,
                   const CThostFtdcRspInfoField* error) {
    // The ASSERT macros used below leave this helper and not the test that called it, so after a
    // failed byte the test goes on with its next pass.
    const SlotCase& c = GetParam();
    const st_cpack& pack = got.pack;
    EXPECT_EQ(got.thread_id, api_thread) << "delivered on the callback's thread";
    EXPECT_EQ(+pack.rt, c.code);
    // The account is the one the reporter was connected for. It cannot come from the record, whose
    // text fields hold the byte pattern.
    EXPECT_STREQ(pack.account, "8001");
    const bool answer = c.kind == Kind::kAnswer || c.kind == Kind::kRspError;
    EXPECT_EQ(+pack.rid, answer ? static_cast<uint32_t>(kRequestId) : 0u);
    EXPECT_EQ(pack.more, c.is_last ? 0 : 1);

    // kRspError is left out although it concerns an error: its error record is the body. Such a
    // pack is expected with error number 0 and success 1, even though the payload holds the number
    // 90.
    const bool error_passed = c.kind == Kind::kAnswer || c.kind == Kind::kErrorPush;
    if (error && error_passed) {
      EXPECT_EQ(pack.success, 0);
      EXPECT_EQ(+pack.error_id, error->ErrorID);
      // The text is stored as GBK in vsmess. The conversion gets the field's full width, and the
      // result must end where the message ends.
      EXPECT_EQ(gbk_to_utf8(pack.body.vsmess, sizeof pack.body.vsmess), "CTP:测试错误");
    } else {
      EXPECT_EQ(+pack.error_id, 0);
      // Success without an error still depends on a record being there: the connect event, with
      // size 0, is the row where it stays 0.
      EXPECT_EQ(pack.success, c.size > 0 ? 1 : 0);
    }
    // Does not depend on the error: an answer that failed still counts and carries the record it
    // came with.
    EXPECT_EQ(+pack.rec_count, c.size > 0 ? 1u : 0u);

    // The record's bytes, exactly the table's size of them, then zeros.
    const char* body = reinterpret_cast<const char*>(&pack) + kCpackBodyOffset;
    // Stops at the first byte that differs, since one shifted field would otherwise produce
    // hundreds of messages.
    for (size_t i = 0; i < c.size; ++i) {
      if (i >= c.changed_offset && i < c.changed_offset + c.changed_size) continue;
      ASSERT_EQ(body[i], record[i]) << "body byte " << i;
    }
    // Looks at the 64 bytes behind the record to catch a copy that took too much, which the
    // comparison above cannot see. For the largest record this reaches up to byte 895, so the body
    // has to be at least 896 bytes long.
    for (size_t i = c.size; i < c.size + 64; ++i) ASSERT_EQ(body[i], 0) << "body byte " << i;
  }
};

// Runs one row twice on the same reporter. The second pass also shows that state left by the first
// does not matter: the position slot, for example, posts one pack again and not a sum of both
// calls.
TEST_P(CallbackSlotTest, PostsItsRecordWithItsCodeSizeAndError) {
  const SlotCase& c = GetParam();
  auto reporter = Connected("8001");
  CThostFtdcTraderSpi* spi = reporter.get();
  std::vector<char> record = pattern();
  if (c.kind == Kind::kRspError) {
    // The payload here is the error record itself; its text is terminated GBK.
    CThostFtdcRspInfoField info{};
    info.ErrorID = 90;
    put_gbk(info.ErrorMsg, "CTP:测试错误");
    // Overwrites the start of the pattern with the whole structure, padding included, because the
    // row compares 88 bytes: 4 for the number and 81 for the text, rounded up to the alignment of
    // the int.
    std::memcpy(record.data(), &info, sizeof info);
  }
  CThostFtdcRspInfoField error{};
  // A different number from the 90 of the payload, so that the two error records cannot be
  // mistaken for each other in a pack.
  error.ErrorID = 42;
  put_gbk(error.ErrorMsg, "CTP:测试错误");

  // Once without an error record, once with one (the same record both times).
  for (CThostFtdcRspInfoField* passed : {static_cast<CThostFtdcRspInfoField*>(nullptr), &error}) {
    SCOPED_TRACE(passed ? "with an error record" : "without an error record");
    // The log may already hold packs from connecting and from the first pass. What lies behind
    // this mark was delivered during the call below, and just that part is checked.
    size_t before = ResponseLog::instance().Of('a').size();
    // The slot gets a copy, because it receives a pointer through which it could write. The
    // comparison and the second pass both rely on `record` being unchanged.
    std::vector<char> given = record;
    uint32_t api_thread = CallOnApiThread(spi, given.data(), passed);
    auto got = ResponseLog::instance().Of('a');
    std::vector<Delivered> posted(got.begin() + static_cast<long>(before), got.end());
    if (c.code == 0) {
      EXPECT_TRUE(posted.empty()) << "a slot the adapter does not use posts nothing";
      // Goes on to the next pass, so a silent slot is also tried with an error record and must not
      // post that either.
      continue;
    }
    // Has to stop the test when the count is wrong, since the next line reads the first element.
    ASSERT_EQ(posted.size(), 1u);
    CheckPosted(posted[0], api_thread, record, passed);
  }
}

INSTANTIATE_TEST_SUITE_P(AllSlots, CallbackSlotTest, ::testing::ValuesIn(kSlots),
                         [](const ::testing::TestParamInfo<SlotCase>& info) {
                           // Gives names such as Slot31_OnRspQryInstrument. gtest accepts letters,
                           // digits and underscores here and requires the names to be unique,
                           // which the slot number ensures.
                           return std::string("Slot") + std::to_string(info.param.slot) + "_" +
                                  info.param.name;
                         });

}  // namespace

namespace {

// The broker may echo the passwords in its answers: no receiver ever gets them.
TEST_F(CtpReporterTest, PasswordAnswersArePostedWithoutPasswords) {
  // Both slots are called directly with readable passwords, because the slot table leaves those
  // bytes out of its comparison and would not notice if they were passed on.
  auto reporter = Connected("8001");
  CThostFtdcUserPasswordUpdateField user{};
  copy_field(user.UserID, "8001");
  copy_field(user.OldPassword, "old-secret");
  copy_field(user.NewPassword, "new-secret");
  CThostFtdcTradingAccountPasswordUpdateField account{};
  copy_field(account.AccountID, "8001");
  copy_field(account.OldPassword, "old-secret");
  copy_field(account.NewPassword, "new-secret");
  copy_field(account.CurrencyID, "CNY");
  // One of the two answers carries an error, so the test covers the clearing of passwords for an
  // accepted change and for a refused one.
  CThostFtdcRspInfoField refused{};
  refused.ErrorID = 131;
  reporter->OnRspUserPasswordUpdate(&user, nullptr, 5, true);
  reporter->OnRspTradingAccountPasswordUpdate(&account, &refused, 6, true);

  CThostFtdcUserPasswordUpdateField posted_user{};
  // at() throws when no pack was posted, so a missing answer fails the test instead of reading
  // past the end of an empty vector.
  get_body(ResponseLog::instance().OfType(TID_ReqUserPasswordUpdate).at(0), &posted_user);
  EXPECT_STREQ(posted_user.UserID, "8001");
  EXPECT_STREQ(posted_user.OldPassword, "");
  EXPECT_STREQ(posted_user.NewPassword, "");
  const st_cpack posted = ResponseLog::instance().OfType(TID_ReqTradingAccountPasswordUpdate).at(0);
  // The refusal must still reach the receiver: removing the passwords changes the body and leaves
  // the error number alone.
  EXPECT_EQ(+posted.error_id, 131);
  CThostFtdcTradingAccountPasswordUpdateField posted_account{};
  get_body(posted, &posted_account);
  EXPECT_STREQ(posted_account.OldPassword, "");
  EXPECT_STREQ(posted_account.NewPassword, "");
  // CurrencyID lies directly behind the new password, so its text shows that the clearing stopped
  // at the end of the two password fields.
  EXPECT_STREQ(posted_account.CurrencyID, "CNY");
  // Nor are the originals changed: they belong to the API.
  EXPECT_STREQ(user.OldPassword, "old-secret");
}

}  // namespace
