/*
 * Carries one plug-in strategy from loading its library to unloading it. Create checks and opens
 * the library and builds the strategy object; Start runs DoInit, subscribes and then sets
 * running_, which lets records through. From then on Offer pushes matching records into the queue
 * and signals wake_, and Dispatch pops one per call and passes it to the plug-in callback for its
 * type. Stop, a throwing callback and Destroy all end in StopLocked, so DoDeInit runs once for
 * each running period.
 */
#include "strategy/expert_instance.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>

#include "common/gbk.h"
#include "common/ini_reader.h"
#include "common/log.h"
#include "common/text_helpers.h"
#include "gateway/type_codes.h"
#include "strategy/expert_names.h"
#include "strategy/strategy_sdk.h"

namespace {

constexpr const char* kSection = "STRATEGY";
constexpr size_t kStrategyKeyBytes = 511;
// One byte less than the plug-in's array leaves room for the terminating NUL, so the list kept
// here and the copy in the strategy hold the same items.
constexpr size_t kInstrumentBytes = sizeof(StrategyBase::instrument) - 1;
constexpr size_t kCommentBytes = sizeof(StrategyBase::comment) - 1;

// A missing key reads as empty text. The conversion comes before the cut, so max_bytes counts
// UTF-8 bytes and a two-byte GBK character cannot be split.
std::string read_key(const char* key, const std::string& path, size_t max_bytes) {
  return utf8_prefix(description_text(get_profile_string(kSection, key, "", path.c_str())),
                     max_bytes);
}

// stat follows symbolic links, so a link to a regular file passes; a missing path or a folder does
// not.
bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Copies at most N - 1 bytes and never part of a character: in a 100-byte field, a three-byte
// character starting at offset 98 is dropped whole and 98 bytes are copied.
template <size_t N>
void put_text(char (&field)[N], const std::string& text) {
  copy_text_bounded(field, N, utf8_prefix(text, N - 1).c_str());
}

}  // namespace

ExpertInstance::ExpertInstance(std::string name, std::string config_path,
                               const PluginServices& services)
    : name_(std::move(name)),
      config_path_(std::move(config_path)),
      services_(services),
      queue_("策略") {}

ExpertInstance::~ExpertInstance() { Destroy(); }

void ExpertInstance::Log(const char* format, ...) {
  // vsnprintf cuts a longer message to 1023 bytes. The finished text is then passed on as data, so
  // a '%' inside a name or path is not read as a format again.
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (services_.write_log)
    services_.write_log(text);
  else
    print_log("%s", text);
}

void ExpertInstance::ReadDescription() {
  // Carried out of the block so that the message is logged after description_lock_ is released.
  std::string left_out;
  {
    std::lock_guard<std::mutex> guard(description_lock_);
    strategy_name_ = read_key("strategy", config_path_, kStrategyKeyBytes);
    // Whole instrument ids only: a cut id would subscribe and match another instrument.
    instrument_ = whole_items_prefix(
        description_text(get_profile_string(kSection, "instrument", "", config_path_.c_str())),
        kInstrumentBytes, &left_out);
    comment_ = read_key("comment", config_path_, kCommentBytes);
  }
  if (!left_out.empty())
    Log("策略[%s]的合约列表超过%zu字节，只取前面的完整合约，未取：%s", name_.c_str(),
        kInstrumentBytes, left_out.c_str());
}

// The checks run before the steps they protect: name and file before Open, since loading a library
// runs its static constructors, and the interface version before CreateStrategy. Any early return
// leaves strategy_ null.
void ExpertInstance::Create() {
  CPCritSec guard(&lock_);
  running_ = false;
  classifier_.Clear();
  ReadDescription();
  std::string library_name;
  {
    // Copying the name keeps the file and library work outside this lock, so List and Offer need
    // not wait for it.
    std::lock_guard<std::mutex> names(description_lock_);
    library_name = strategy_name_;
  }
  if (!is_bare_library_name(library_name)) {
    Log("策略[%s]的库名[%s]无效：只允许字母、数字、'_'、'-'、'.'，最长%zu字节，不以'.'开头，"
        "不含\"..\"，不加载",
        name_.c_str(), library_name.c_str(), kMaxExpertNameBytes);
    return;
  }
  // The checked name holds no '/', so it stands for an entry directly in Expert/: "abc" gives
  // "<module_dir>Expert/abc.so".
  const std::string path = module_dir() + "Expert/" + library_name + ".so";
  if (!is_regular_file(path)) {
    Log("策略[%s]的库[%s]不存在或不是普通文件，不加载", name_.c_str(), path.c_str());
    return;
  }
  if (!library_.Open(path)) {
    Log("策略[%s]的库[%s]加载失败: %s", name_.c_str(), path.c_str(), library_.Error().c_str());
    return;
  }
  // Both exports are looked up here, but create is not called until the version has matched,
  // because a different interface could lay out StrategyBase differently.
  auto abi_version = library_.Bind<StrategyAbiVersionFn>("StrategyAbiVersion");
  auto create = library_.Bind<CreateStrategyFn>("CreateStrategy");
  int version = -1;
  // Tells a version that was really returned, even -1, from an export that is absent or threw; the
  // two cases log different messages.
  bool version_read = false;
  if (abi_version) {
    try {
      version = abi_version();
      version_read = true;
    } catch (...) {
    }
  }
  if (!version_read || version != kStrategyAbiVersion) {
    if (version_read)
      Log("策略[%s]的库[%s]接口版本为%d，本程序为%d，卸载", name_.c_str(), path.c_str(), version,
          kStrategyAbiVersion);
    else
      Log("策略[%s]的库[%s]没有可用的StrategyAbiVersion(本程序接口版本%d)，卸载", name_.c_str(),
          path.c_str(), kStrategyAbiVersion);
    // abi_version and create point into the library, so neither may be called after this.
    library_.Close();
    return;
  }
  if (!create) {
    Log("策略[%s]的库[%s]没有导出CreateStrategy，卸载", name_.c_str(), path.c_str());
    library_.Close();
    return;
  }
  StrategyBase* strategy = nullptr;
  try {
    strategy = create();
  } catch (const std::exception& e) {
    // The exception may be of a type defined inside the library, so its text is read here, before
    // Close unloads that code.
    Log("策略[%s]的CreateStrategy抛出异常: %s", name_.c_str(), e.what());
  } catch (...) {
    Log("策略[%s]的CreateStrategy抛出异常", name_.c_str());
  }
  // Reached both after an exception, which leaves strategy null, and when the factory itself
  // returns null.
  if (strategy == nullptr) {
    library_.Close();
    return;
  }
  strategy_ = strategy;
  // These texts are set after the constructor has run, so a strategy can rely on them in DoInit
  // but not in its constructor.
  put_text(strategy_->name, name_);
  {
    std::lock_guard<std::mutex> names(description_lock_);
    put_text(strategy_->instrument, instrument_);
    put_text(strategy_->comment, comment_);
  }
  put_text(strategy_->config_file, config_path_);
  // The last value is the factory's address reduced to an unsigned int, which drops the high half
  // of a 64-bit pointer; it serves the log only.
  Log("加载策略[%s|%s|%u]", config_path_.c_str(), path.c_str(),
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(create)));
}

// Called from Dispatch's handlers while the exception is still alive, since what points into it.
// StopLocked catches whatever DoDeInit throws in turn.
void ExpertInstance::Failed(const char* operation, const char* what) {
  Log("策略[%s]的%s抛出异常: %s，策略停止", name_.c_str(), operation, what);
  StopLocked();
}

bool ExpertInstance::Start() {
  CPCritSec guard(&lock_);
  if (strategy_ == nullptr) {
    Log("启动策略 [%s] 失败：策略库未加载", name_.c_str());
    return false;
  }
  // Reading again lets an edited instrument list or comment take effect at the next start without
  // reloading the library.
  ReadDescription();
  // Local copies let DoInit run without description_lock_; a delivering thread in Offer needs that
  // lock and must not wait for plug-in code.
  std::string instrument, comment;
  {
    std::lock_guard<std::mutex> names(description_lock_);
    instrument = instrument_;
    comment = comment_;
  }
  put_text(strategy_->instrument, instrument);
  put_text(strategy_->comment, comment);
  Log("启动策略 [%s|%s|%s] ...", name_.c_str(), instrument.c_str(), comment.c_str());
  int result = -1;
  try {
    result = strategy_->DoInit();
  } catch (const std::exception& e) {
    Log("策略[%s]的DoInit抛出异常: %s，启动失败", name_.c_str(), e.what());
    return false;
  } catch (...) {
    Log("策略[%s]的DoInit抛出异常，启动失败", name_.c_str());
    return false;
  }
  if (result != 0) return false;
  Subscribe(instrument);
  Log("启动策略 [%s|%s|%s] 成功！", name_.c_str(), instrument.c_str(), comment.c_str());
  // Set last: on a first start, Offer refuses quotes that arrive between the subscription and this
  // store. It is atomic because Offer and List read it without lock_.
  running_ = true;
  return true;
}

// Sends one request per non-empty item: " i2501 ,,rb2505" subscribes i2501 and rb2505.
void ExpertInstance::Subscribe(const std::string& instruments) {
  if (services_.request == nullptr) return;
  size_t from = 0;
  // from may equal the size, where substr still gives an empty item. Without another comma, from
  // becomes size + 1 and the loop ends.
  while (from <= instruments.size()) {
    size_t comma = instruments.find(',', from);
    if (comma == std::string::npos) comma = instruments.size();
    std::string item = instruments.substr(from, comma - from);
    // For an all-blank item the search gives npos and everything is erased; the next line then
    // computes npos + 1, which is 0, and erases nothing.
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    if (!item.empty()) {
      st_cpack pack;
      clear_cpack(pack);
      pack.rt = TID_SubscribeMarketData;
      pack.body.lserial0 = 1;
      put_gbk(pack.body.vsvarstr0, item);
      services_.request(&pack);  // empty account: the gateway's market-data route
    }
    from = comma + 1;
  }
}

void ExpertInstance::StopLocked() {
  if (!running_) return;
  // Cleared before DoDeInit, so later calls of Offer refuse records at once and the instance
  // counts as stopped even if DoDeInit throws.
  running_ = false;
  try {
    // strategy_ cannot be null here: Start sets running_ only with a strategy, and Destroy stops
    // before it deletes.
    strategy_->DoDeInit();
  } catch (const std::exception& e) {
    Log("策略[%s]的DoDeInit抛出异常: %s", name_.c_str(), e.what());
  } catch (...) {
    Log("策略[%s]的DoDeInit抛出异常", name_.c_str());
  }
  std::lock_guard<std::mutex> names(description_lock_);
  Log("停止策略 [%s|%s|%s]", name_.c_str(), instrument_.c_str(), comment_.c_str());
}

void ExpertInstance::Stop() {
  CPCritSec guard(&lock_);
  StopLocked();
}

// Depends on the record alone, so a caller can convert the id once and pass it to the Offer of
// several instances.
std::string offer_key(const st_cpack& record) {
  switch (record.rt) {
    case TID_OnRtnDepthMarketData: {
      CThostFtdcDepthMarketDataField quote;
      get_body(record, &quote);
      return gbk_to_utf8(quote.InstrumentID, sizeof quote.InstrumentID);
    }
    case TID_OnRtnOrder: {
      CThostFtdcOrderField order;
      get_body(record, &order);
      return gbk_to_utf8(order.InstrumentID, sizeof order.InstrumentID);
    }
    case TID_OnRtnTrade: {
      CThostFtdcTradeField trade;
      get_body(record, &trade);
      return gbk_to_utf8(trade.InstrumentID, sizeof trade.InstrumentID);
    }
    default:
      return std::string();
  }
}

bool ExpertInstance::Offer(const st_cpack& record, const std::string& instrument) {
  if (!running_ || instrument.empty()) return false;
  {
    std::lock_guard<std::mutex> names(description_lock_);
    if (!list_has_item(instrument_, instrument)) return false;
  }
  // The record is queued before the signal, so the woken thread finds it; a refused record wakes
  // nobody.
  if (!queue_.Push(record)) return false;
  wake_.Signal();
  return true;
}

// Takes one record per call, so lock_ is released between records and a waiting Stop can get in. A
// record whose callback threw still counts as processed.
bool ExpertInstance::Dispatch() {
  CPCritSec guard(&lock_);
  if (!running_ || strategy_ == nullptr) return false;
  st_cpack record;
  if (!queue_.Pop(&record)) return false;
  // Names the callback for the handlers below, so each case must set it before calling the
  // plug-in.
  const char* operation = "DoExecute";
  try {
    switch (record.rt) {
      case TID_OnRtnDepthMarketData: {
        CThostFtdcDepthMarketDataField quote;
        get_body(record, &quote);
        // The classifier gets the quote before the strategy, and both work on the same local copy.
        classifier_.Classify(&quote);
        strategy_->DoExecute(&quote);
        break;
      }
      case TID_OnRtnOrder: {
        operation = "OnRtnOrder";
        CThostFtdcOrderField order;
        get_body(record, &order);
        strategy_->OnRtnOrder(&order);
        break;
      }
      case TID_OnRtnTrade: {
        operation = "OnRtnTrade";
        CThostFtdcTradeField trade;
        get_body(record, &trade);
        strategy_->OnRtnTrade(&trade);
        break;
      }
      default:
        break;
    }
  } catch (const std::exception& e) {
    Failed(operation, e.what());
  } catch (...) {
    Failed(operation, "unknown exception");
  }
  return true;
}

// The order matters: DoDeInit needs the object, and the destructor's code lies in the library, so
// Close comes last. A second call, as from the destructor, finds strategy_ null.
void ExpertInstance::Destroy() {
  CPCritSec guard(&lock_);
  StopLocked();
  if (strategy_ != nullptr) {
    try {
      delete strategy_;
    } catch (...) {
      Log("策略[%s]的析构函数抛出异常", name_.c_str());
    }
    strategy_ = nullptr;
  }
  library_.Close();
}

// Does not take lock_, so a listing never waits for a running callback; running is read after the
// texts and may be slightly newer than they are.
ExpertInstance::Listing ExpertInstance::List() const {
  Listing listing;
  {
    std::lock_guard<std::mutex> names(description_lock_);
    listing.strategy = strategy_name_;
    listing.instrument = instrument_;
    listing.comment = comment_;
  }
  listing.running = running_;
  return listing;
}

// Unlike List this takes lock_, so it waits for a plug-in call in progress.
bool ExpertInstance::loaded() const {
  CPCritSec guard(&lock_);
  return strategy_ != nullptr;
}
