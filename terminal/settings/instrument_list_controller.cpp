/*
 * Puts an instrument on the board's list and asks the market-data service for its quotes in one
 * synchronous call. The list lives in the shared data module, so the entry is there before the
 * request goes out and outlasts a refusal. Only the immediate result of the request is judged
 * here.
 */
#include "terminal/settings/instrument_list_controller.h"

#include <algorithm>
#include <cstring>

#include "common/text_helpers.h"
#include "gateway/st_cpack.h"
#include "gateway/type_codes.h"
#include "terminal/bridge/library_link.h"
#include "terminal/data/data_module.h"
#include "terminal/widgets/prompts.h"

namespace terminal {

InstrumentListController::InstrumentListController(TdmData& data, const LibraryLink& link,
                                                   Prompts& prompts)
    : data_(data), link_(link), prompts_(prompts), request_id_(link) {}

bool InstrumentListController::Subscribe(const std::string& instrument) {
  if (instrument.empty()) return false;
  std::vector<std::string>& board = data_.BoardInstruments;
  // The search keeps each instrument once and in its first position; a repeated call still sends
  // the request again.
  if (std::find(board.begin(), board.end(), instrument) == board.end()) board.push_back(instrument);
  st_cpack record;
  clear_cpack(record);
  record.rt = TID_SubscribeMarketData;
  record.rid = static_cast<uint32_t>(request_id_.Next());
  // UserID is a fixed array that may be full without a terminating zero, so strnlen bounds the
  // read before c_str() supplies one.
  copy_field(record.account,
             std::string(data_.MdLoginReq.UserID,
                         strnlen(data_.MdLoginReq.UserID, sizeof data_.MdLoginReq.UserID))
                 .c_str());
  copy_text_bounded(record.body.vsvarstr0, 61, instrument.c_str());
  record.body.lserial0 = 1;
  if (const int result = link_.Fut_Request(&record); result != 0) {
    prompts_.Error(QStringLiteral("错误"), QStringLiteral("订阅行情[%1]失败！ ErrID=%2")
                                               .arg(QString::fromStdString(instrument))
                                               .arg(result));
    return false;
  }
  return true;
}

}  // namespace terminal
