// InstrumentListController: what the instrument list does besides showing mdInstrument:
// subscribing the market data of an instrument from the list.
//
// GUI thread only.
#pragma once

#include <string>

#include "terminal/bridge/request_id.h"

class Prompts;
class TdmData;
struct LibraryLink;

namespace terminal {

class InstrumentListController {
 public:
  // data, link and prompts must outlive the controller.
  InstrumentListController(TdmData& data, const LibraryLink& link, Prompts& prompts);

  // Adds the instrument to the board's list (BoardInstruments, once), then sends 500003
  // for it on the market-data account; a refusal by Fut_Request shows
  // "订阅行情[<instrument>]失败！ ErrID=<result>". The instrument stays on the board
  // either way, so the board's next resubscription asks for it again. false for an empty
  // instrument (nothing done) or a refusal.
  bool Subscribe(const std::string& instrument);

 private:
  TdmData& data_;
  const LibraryLink& link_;
  Prompts& prompts_;
  TRequestID request_id_;
};

}  // namespace terminal
