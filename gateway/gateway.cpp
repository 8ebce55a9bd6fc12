#include "gateway/gateway.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/gbk.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/stage_times.h"
#include "common/text_helpers.h"
#include "gateway/type_codes.h"

namespace {

std::string_view field_view(const char* field, size_t size) {
  return std::string_view(field, strnlen(field, size));
}

// GBK text of an adapter entry, for the (UTF-8) log.
std::string utf8_of(const char* gbk, size_t size) { return gbk_to_utf8(gbk, size); }

}  // namespace

Gateway::Gateway(OnResponseCallback fan_out_entry, RequestIdCounter::TimeOfDayFn time_of_day)
    : fan_out_entry_(fan_out_entry), request_ids_(time_of_day) {
  auto empty = std::make_unique<const CallbackList>();
  callbacks_.store(empty.get(), std::memory_order_release);
  callback_lists_.push_back(std::move(empty));
}

Gateway::~Gateway() = default;

// ---------------------------------------------------------------------------------------
// Adapters

int Gateway::load_adapters(const std::string& folder) {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
  {
    std::lock_guard<std::mutex> lock(route_mutex_);
    for (auto& [id, entry] : adapters_) entry.md_logged_in = false;
  }
  int accepted = 0;
  for (const platform::FoundFile& file : platform::find_files(folder, "BA_*.so")) {
    if (file.is_dir) continue;
    const std::string path = folder + file.name;
    // A library accepted by an earlier run stays loaded; route entries may point into it.
    auto kept = libraries_.find(file.name);
    std::unique_ptr<platform::SharedLibrary> fresh;
    platform::SharedLibrary* library = nullptr;
    if (kept != libraries_.end()) {
      library = kept->second.get();
    } else {
      fresh = std::make_unique<platform::SharedLibrary>();
      if (!fresh->Open(path)) {
        print_log("adapter %s not loaded: %s", file.name.c_str(), fresh->Error().c_str());
        continue;
      }
      library = fresh.get();
    }
    AdapterExports exports;
    if (!bind_adapter_exports(*library, &exports)) {
      print_log("adapter %s skipped: an export is missing", file.name.c_str());
      continue;  // fresh unloads it
    }
    // The adapter writes its identity with its terminator; the zeroed slack behind the
    // 100 bytes it is promised keeps an over-long answer inside this buffer.
    char identity[kAdapterIdentitySize * 4] = {};
    exports.get_intface(identity);
    if (!add_adapter(identity, exports)) {
      print_log("adapter %s skipped: identity without '|'", file.name.c_str());
      continue;
    }
    ++accepted;
    if (fresh) libraries_.emplace(file.name, std::move(fresh));
  }
  return accepted;
}

bool Gateway::add_adapter(const char* identity, const AdapterExports& exports) {
  AdapterEntry entry;
  if (!parse_adapter_identity(identity, &entry)) return false;
  entry.exports = exports;
  // The adapter's RegOnResponse takes the adapter's lock: call it with no lock held.
  // The adapter ignores a second registration of the same callback.
  exports.reg_on_response(fan_out_entry_);
  std::lock_guard<std::mutex> lock(route_mutex_);
  adapters_[std::string(entry.id)] = entry;
  return true;
}

size_t Gateway::write_identities(char* out, size_t capacity) const {
  if (out == nullptr || capacity == 0) return 0;
  size_t len = 0;
  std::lock_guard<std::mutex> lock(route_mutex_);
  for (const auto& [id, entry] : adapters_) {
    const size_t id_len = strnlen(entry.id, sizeof entry.id);
    const size_t name_len = strnlen(entry.name, sizeof entry.name);
    const size_t item = id_len + 1 + name_len + 1;
    if (len + item > capacity - 1) {
      print_log("get_intface: identity list cut at %zu bytes", len);
      break;
    }
    std::memcpy(out + len, entry.id, id_len);
    out[len + id_len] = '|';
    std::memcpy(out + len + id_len + 1, entry.name, name_len);
    out[len + item - 1] = ';';
    len += item;
  }
  out[len] = '\0';
  return len;
}

std::vector<AdapterEntry> Gateway::adapter_snapshot() const {
  std::vector<AdapterEntry> list;
  std::lock_guard<std::mutex> lock(route_mutex_);
  list.reserve(adapters_.size());
  for (const auto& [id, entry] : adapters_) list.push_back(entry);
  return list;
}

// ---------------------------------------------------------------------------------------
// Requests

int Gateway::request(st_cpack* pack) {
  if (pack == nullptr) return 0;
  CORVANE_STAGE_MARK(kEngineRequest);
  if (is_service_type(pack->rt)) {
    if (service_queue_.push(*pack)) return 0;
    print_log("service queue full (%zu records): request %u refused", service_queue_.limit(),
              pack->rt);
    return -1;
  }

  FutRequestFn target = nullptr;
  {
    std::lock_guard<std::mutex> lock(route_mutex_);
    const std::string_view account = field_view(pack->account, sizeof pack->account);
    const std::string_view intf_id = field_view(pack->intf_id, sizeof pack->intf_id);
    if (account.empty()) {
      if (is_md_subscription(pack->rt)) {
        for (const auto& [route_account, entry] : routes_) {
          if (entry.md_logged_in) {
            copy_field(pack->account, route_account.c_str());
            target = entry.exports.fut_request;
            break;
          }
        }
      } else if (intf_id.empty()) {
        return -1;
      }
    }
    if (target == nullptr) {
      // The account may have been filled in above only when a target was found, so the
      // lookups use the caller's (empty or not) account.
      auto route = routes_.find(account);
      if (route != routes_.end()) {
        if (pack->rt == TID_MdReqUserLogin) route->second.md_logged_in = true;
        target = route->second.exports.fut_request;
      } else {
        auto adapter = adapters_.find(intf_id);
        if (adapter == adapters_.end()) return -1;
        // The account learns its adapter here, once, for the life of the process.
        AdapterEntry route_entry = adapter->second;
        route_entry.md_logged_in = false;
        routes_.emplace(std::string(account), route_entry);
        target = route_entry.exports.fut_request;
      }
    }
  }
  // Outside the routing lock: the adapter may deliver (800001) on this thread under its
  // own lock, and its threads deliver under that lock while callbacks call Fut_Request.
  return target(pack);
}

// ---------------------------------------------------------------------------------------
// Responses

void Gateway::register_callback(OnResponseCallback callback) {
  if (callback == nullptr) return;
  std::lock_guard<std::mutex> lock(callbacks_mutex_);
  const CallbackList* current = callbacks_.load(std::memory_order_acquire);
  auto at =
      std::lower_bound(current->begin(), current->end(), callback, std::less<OnResponseCallback>());
  if (at != current->end() && *at == callback) return;
  auto next = std::make_unique<CallbackList>(*current);
  next->insert(next->begin() + (at - current->begin()), callback);
  callbacks_.store(next.get(), std::memory_order_release);
  callback_lists_.push_back(std::move(next));
}

void Gateway::fan_out(st_cpack* pack) {
  if (pack == nullptr) return;
  CORVANE_STAGE_MARK(kGatewayCallback);
  if (pack->error_id != 0) append_account_mark(*pack);
  const CallbackList* list = callbacks_.load(std::memory_order_acquire);
  for (OnResponseCallback callback : *list) callback(pack);
}

void append_account_mark(st_cpack& pack) {
  char* text = pack.body.vsmess;
  size_t text_len = strnlen(text, kCpackLongTextSize);
  // A peer may fill the whole field without a terminator: cut it on a character
  // boundary first, so no half character is glued to the mark.
  if (text_len == kCpackLongTextSize) text_len = gbk_boundary(text, text_len, text_len - 1);
  const size_t account_len = strnlen(pack.account, sizeof pack.account);

  char joined[kCpackLongTextSize + sizeof pack.account + 4];
  std::memcpy(joined, text, text_len);
  size_t len = text_len;
  std::memcpy(joined + len, "  [", 3);
  len += 3;
  std::memcpy(joined + len, pack.account, account_len);
  len += account_len;
  joined[len++] = ']';

  const size_t keep = gbk_boundary(joined, len, kCpackLongTextSize - 1);
  std::memcpy(text, joined, keep);
  text[keep] = '\0';
}

// ---------------------------------------------------------------------------------------
// Start and stop

bool Gateway::start_mdapi() {
  for (const AdapterEntry& entry : adapter_snapshot()) entry.exports.start_mdapi();
  return true;
}

bool Gateway::stop_mdapi() {
  for (const AdapterEntry& entry : adapter_snapshot()) entry.exports.stop_mdapi();
  return true;
}

bool Gateway::start_tradeapi() {
  for (const AdapterEntry& entry : adapter_snapshot()) entry.exports.start_tradeapi();
  ServiceThreadFactory factory;
  {
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    factory = service_thread_factory_;
  }
  if (!factory) return true;
  std::unique_ptr<ThreadBase> thread = factory(*this);
  if (!thread) return true;
  thread->Start();
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
  service_threads_.push_back(std::move(thread));
  return true;
}

bool Gateway::stop_tradeapi() {
  for (const AdapterEntry& entry : adapter_snapshot()) {
    entry.exports.stop_tradeapi();
    print_log("it->second.stop_tradeapi [%s|%s]", utf8_of(entry.id, sizeof entry.id).c_str(),
              utf8_of(entry.name, sizeof entry.name).c_str());
  }
  print_log("StopThread 1");
  std::vector<std::unique_ptr<ThreadBase>> threads;
  {
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    threads.swap(service_threads_);
  }
  // Stop waits for each thread's end; no lock is held, so a thread in a delivery can
  // finish it.
  for (auto& thread : threads) thread->Stop();
  threads.clear();
  print_log("StopThread 2");
  return true;
}

void Gateway::set_service_thread_factory(ServiceThreadFactory factory) {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
  service_thread_factory_ = std::move(factory);
}

size_t Gateway::service_thread_count() const {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
  return service_threads_.size();
}

// ---------------------------------------------------------------------------------------
// The process's gateway

Gateway& gateway() {
  static Gateway* const instance = new Gateway(&fan_out_response, &now_hhmmss);
  return *instance;
}

void CV_STDCALL fan_out_response(st_cpack* pack) { gateway().fan_out(pack); }
