/*
 * Directs the records of one following instance and keeps its switches: the links, the quotes, the
 * contract map, enabled and running. Quotes and timer records end in the re-order pass, while
 * order and trade returns update the tracked hedges before they are judged as sample events.
 * Settings store links but do not set running. That happens in a start, which copies enabled into
 * it, so settings have to come before the start that is to use them.
 */
#include "copytrade/strategy_gd.h"

#include <cstdio>

#include "common/gbk.h"
#include "common/log.h"
#include "common/text_helpers.h"
#include "copytrade/contract_map.h"
#include "copytrade/engine.h"
#include "copytrade/record_routing.h"

namespace {

// A quote is kept only with a last price above this.
constexpr double kMinQuotePrice = 0.0001;

std::string Utf8(const std::string& gbk) { return gbk_to_utf8(gbk); }

}  // namespace

// The map references in the class bind to members of book, so book has to stay declared ahead of
// them.
StrategyGD::StrategyGD(Engine& engine, const std::string& instance_name)
    : book(engine.BookOf(instance_name)), engine_(engine) {
  // The log name is taken from the shortened field, so log lines show the same account that
  // requests carry.
  copy_field(name, instance_name.c_str());
  log_name_ = gbk_to_utf8(name, sizeof name);
  clear_cpack(work_record);
  clear_cpack(report_record_);
}

StrategyGD::~StrategyGD() {
  print_log("==ST Stop[%s]", log_name_.c_str());
  // A null record takes the branch that drops links and quotes; the hedges stay in the engine's
  // book.
  DoStop(nullptr);
}

void StrategyGD::OnRecord(st_cpack& record) {
  switch (instance_route(record.rt)) {
    case InstanceRoute::kReorder:
      ReorderPass();
      break;
    case InstanceRoute::kQuote:
      StoreQuote(record);
      // Runs after the quote is stored, so a re-order in this pass is clamped to the new price
      // limits.
      ReorderPass();
      break;
    case InstanceRoute::kTrackAndFollow:
      // Comes first so that this account's own returns reach their hedges; the following step then
      // skips returns whose investor is this account.
      UpdateHedgeOrders(record);
      GD_OnStgData(record);
      break;
    case InstanceRoute::kTrack:
      UpdateHedgeOrders(record);
      break;
    case InstanceRoute::kSet:
      DoSet(record);
      break;
    case InstanceRoute::kStart:
      DoStart(record);
      break;
    case InstanceRoute::kStop:
      DoStop(&record);
      break;
    case InstanceRoute::kIgnore:
      break;
  }
}

void StrategyGD::StoreQuote(const st_cpack& record) {
  CThostFtdcDepthMarketDataField quote;
  get_body(record, &quote);
  std::string instrument = FieldText(quote.InstrumentID);
  // Written as a negation so that a NaN price is dropped too; the earlier quote then stays.
  if (instrument.empty() || !(quote.LastPrice > kMinQuotePrice)) return;
  quotes[instrument] = quote;
}

void StrategyGD::DoSet(const st_cpack& record) {
  if (record.body.sname[0] == '\0') return;
  if (record.success == 1) {
    // Marking a later record of a series with 1 would discard the links stored just before it.
    // Placed hedges carry their own copy of the link and are not affected.
    links.clear();
    quotes.clear();
  }
  // The GUI never sets lcert_code, so in practice every 900200 clears enabled and the
  // instance runs only after its next whole-instance 900201.
  enabled = record.body.lcert_code == 1;

  FollowLink link = ParseFollowLink(record);
  if (KeepsLink(link)) {
    links[link.sample_account] = link;
  } else {
    // Such a link would hedge nothing: it is not stored (a link stored before stays), and
    // without one every event of the sample account is skipped. Said here, so the skipping
    // is never silent.
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, " 跟单比例=%g 固定手数=%d", link.ratio,
                  static_cast<int>(link.fixed_volume));
    LogAndReport("【跟单设置】 " + log_name_ + "|" + Utf8(link.sample_account) + numbers +
                 "，不产生对冲手数，此设置不生效；没有其他设置时此样本账户的委托和成交都不跟");
  }

  print_log(
      "DoSet [%s|%s] |d=%d|vol=%d|r=%f|ODT=%d|tf=%d|tf2=%d|CT=%d|*|CDT=%d|tf=%d|tf2=%d|CT=%d|%s|%s|"
      "CHECKPOS=%d",
      log_name_.c_str(), Utf8(link.sample_account).c_str(), link.reverse, link.fixed_volume,
      link.ratio, link.open_mode, link.open_ticks, link.open_reorder_ticks, link.open_interval,
      link.close_mode, link.close_ticks, link.close_reorder_ticks, link.close_interval,
      Utf8(link.include).c_str(), Utf8(link.exclude).c_str(),
      static_cast<int>(record.body.lsafe_level2));
}

void StrategyGD::DoStart(const st_cpack& record) {
  // Cleared before reading, so without a file each sample contract is traded under its own name.
  contract_map.clear();
  print_log("[%p]加载合约转换关系", static_cast<void*>(this));
  const std::string& path = engine_.contract_map_path();
  ContractPairFile file = ReadContractPairs(path);
  if (!file.opened) print_log("[%p]没有合约转换文件 %s", static_cast<void*>(this), path.c_str());
  for (const std::string& line : file.skipped) {
    print_log("[%p]合约转换关系格式错误(应为 样本合约=下单合约)，已跳过: %s",
              static_cast<void*>(this), Utf8(line).c_str());
  }
  for (const auto& [source, target] : file.pairs) {
    contract_map[source] = target;
    print_log("[%p]%s=%s", static_cast<void*>(this), Utf8(source).c_str(), Utf8(target).c_str());
  }

  std::string sample = FieldText(record.body.sname2);
  if (!sample.empty()) {
    auto it = links.find(sample);
    if (it != links.end()) it->second.active = 1;
  } else if (record.body.sname[0] != '\0') {
    enabled = true;
  }
  // A link start can also switch following off: if settings cleared enabled while running was
  // true, starting one link copies false here.
  running = enabled;
}

void StrategyGD::DoStop(const st_cpack* record) {
  // After an instance stop, a further stop returns here and the links remain for the next start.
  if (!running) return;
  std::string sample = record ? FieldText(record->body.sname2) : std::string();
  if (record && !sample.empty()) {
    auto it = links.find(sample);
    // Only this link goes quiet; running stays true for the others.
    if (it != links.end()) it->second.active = 0;
    print_log("==ST DoStop[%s|%s]", log_name_.c_str(), Utf8(sample).c_str());
  } else if (record && record->body.sname[0] != '\0') {
    enabled = false;
    running = false;
    print_log("==ST DoStop[%s]", log_name_.c_str());
  } else {
    links.clear();
    quotes.clear();
    running = false;
    print_log("==ST DoStop[%s|ALL]", log_name_.c_str());
  }
}
