/*
 * Drives the gateway and engine libraries the way a trading terminal would, for programs that run
 * the whole chain in one process. Load opens both libraries and fills one table of function
 * pointers, through which requests then go out. Answers come back on library threads through two
 * callbacks, which append copies to one shared collection. The login steps send a request and poll
 * that collection until the answer shows up. The table and the collection belong to the process,
 * so all Terminal objects share them. Load must have returned true before Start, Request or
 * Control is called.
 */
#include "copytrade/demo/copytrade_rig.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "api/ctp/ctp_fields.h"
#include "common/gbk.h"
#include "common/text_helpers.h"
#include "gateway/tradehub_api.h"

namespace copytrade_rig {
namespace {

// The result of dlsym is cast to these types unchecked, so each must match the engine's export in
// arguments, return type and calling convention; a mismatch shows up only when the call is made.
typedef int(CV_STDCALL* StgfRequestFn)(st_cpack*);
typedef void(CV_STDCALL* StgfRegFn)(OnResponseCallback);
typedef bool (*StgfStartStopFn)();

// Entry points of both libraries, null until Terminal::Load binds them. Start, Request and Control
// call through them without a null check.
struct Bound {
  FutRequestFn fut_request = nullptr;
  RegOnResponseFn reg_on_response = nullptr;
  GetIntfaceFn get_intface = nullptr;
  StartStopFn start_mdapi = nullptr;
  StartStopFn stop_mdapi = nullptr;
  StartStopFn start_tradeapi = nullptr;
  StartStopFn stop_tradeapi = nullptr;
  StgfRequestFn stgf_request = nullptr;
  StgfRegFn stgf_reg_on_response = nullptr;
  StgfStartStopFn stgf_start = nullptr;
  StgfStartStopFn stgf_stop = nullptr;
};

// What the callbacks collected; never destroyed (library threads may still deliver
// while static destructors run).
struct Collected {
  // The callbacks read hook and collecting without the lock; the mutex guards only the two
  // vectors.
  std::atomic<OnResponseCallback> hook{nullptr};
  std::atomic<bool> collecting{true};
  std::mutex mutex;
  // Only ever appended to, so the number of matching records seen before a request is also the
  // index of the first answer after it. LogIn depends on this.
  std::vector<st_cpack> records;
  std::vector<std::string> reports;
};

Bound& bound() {
  static Bound* b = new Bound();
  return *b;
}
Collected& collected() {
  static Collected* c = new Collected();
  return *c;
}

// Runs on whichever thread delivers the record. The hook is called before the lock is taken, so it
// may itself call Received without deadlock, and it sees records even while collecting is off. The
// record is copied because the collection outlives the call.
void CV_STDCALL OnGatewayRecord(st_cpack* record) {
  if (!record) return;
  if (OnResponseCallback hook = collected().hook.load(std::memory_order_acquire)) hook(record);
  if (!collected().collecting.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> guard(collected().mutex);
  collected().records.push_back(*record);
}

// Keeps only the text of TID_GDLog records and drops the engine's other records. The conversion to
// UTF-8 happens before the lock is taken, so Reports is not held up by it, and callers search the
// texts in UTF-8.
void CV_STDCALL OnEngineRecord(st_cpack* record) {
  if (!record || record->rt != TID_GDLog) return;
  if (!collected().collecting.load(std::memory_order_relaxed)) return;
  std::string text = gbk_to_utf8(record->body.vsmess, sizeof record->body.vsmess);
  std::lock_guard<std::mutex> guard(collected().mutex);
  collected().reports.push_back(std::move(text));
}

template <class Fn>
bool Bind(void* handle, const char* name, Fn* out, std::string* error) {
  *out = reinterpret_cast<Fn>(dlsym(handle, name));
  if (!*out && error) *error = std::string("missing export ") + name;
  return *out != nullptr;
}

st_cpack Blank(uint32_t rt) {
  st_cpack record;
  clear_cpack(record);
  record.rt = rt;
  return record;
}

st_cpack AccountRequest(uint32_t rt, const AccountLogin& login) {
  st_cpack record = Blank(rt);
  copy_field(record.account, login.account.c_str());
  copy_field(record.intf_id, login.intf_id.c_str());
  return record;
}

}  // namespace

// Packs one link into the numbered fields of the general record, so each assignment must agree
// with what the engine reads from that field. The re-order limits sit apart from the other
// settings of their side: interval 3, ticks 20 and limit 2 for opening go to lvol3, lvol4 and
// lvol11. Only the first row of a batch carries success = 1.
st_cpack SetParamRecord(const LinkRow& row, bool first) {
  st_cpack record = Blank(TID_GDSetParam);
  record.success = first ? 1 : 0;
  record.more = 1;
  copy_field(record.body.sname, row.order_account.c_str());
  copy_field(record.body.sname2, row.sample_account.c_str());
  record.body.lvol0 = row.fixed_volume;
  record.body.lvol1 = row.open_mode;
  record.body.lvol2 = row.open_ticks;
  record.body.lvol3 = row.open_interval;
  record.body.lvol4 = row.open_reorder_ticks;
  record.body.lvol6 = row.close_mode;
  record.body.lvol7 = row.close_ticks;
  record.body.lvol8 = row.close_interval;
  record.body.lvol9 = row.close_reorder_ticks;
  record.body.lvol10 = row.market;
  record.body.lvol11 = row.open_reorder_limit;
  record.body.lvol12 = row.close_reorder_limit;
  record.body.damt0 = row.ratio;
  record.body.lsafe_level = row.reverse;
  record.body.lwithdraw_flag = 1;
  record.body.lbank_acc_type = 1;
  record.body.lbank_acc_type2 = row.side_filter;
  copy_field(record.body.vsvarstr2, row.include.c_str());
  copy_field(record.body.vsvarstr3, row.exclude.c_str());
  return record;
}

st_cpack StartRecord(const std::string& order_account) {
  st_cpack record = Blank(TID_GDStart);
  record.success = 1;
  copy_field(record.body.sname, order_account.c_str());
  return record;
}

// Each comparison adds 0 or 1, so a text that contains the part twice still counts once. An empty
// part matches every text.
size_t CountContaining(const std::vector<std::string>& texts, const std::string& part) {
  size_t n = 0;
  for (const std::string& t : texts) n += t.find(part) != std::string::npos;
  return n;
}

// A repeated call on a loaded object returns true without binding or registering again. On failure
// the error, if the caller passed one, holds the loader's message or the name of the missing
// export.
bool Terminal::Load(const std::string& program_dir, std::string* error) {
  if (loaded_) return true;
  const std::string gateway_path = program_dir + "Tradehub.so";
  // RTLD_NOW resolves the library's undefined functions here, so a missing dependency fails Load
  // with a message instead of ending the process at a later call. RTLD_LOCAL keeps its symbols out
  // of the global scope, which is why each export is looked up through its handle.
  void* gateway = dlopen(gateway_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!gateway) {
    if (error) *error = dlerror();
    return false;
  }
  // Followcore.so finds the same gateway through its run path: the folder it lies in.
  const std::string engine_path = program_dir + "Followcore.so";
  void* engine = dlopen(engine_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!engine) {
    if (error) *error = dlerror();
    return false;
  }
  Bound& b = bound();
  // The chain stops at the first export that is missing, so the error names that one.
  if (!Bind(gateway, "Fut_Request", &b.fut_request, error) ||
      !Bind(gateway, "RegOnResponse", &b.reg_on_response, error) ||
      !Bind(gateway, "get_intface", &b.get_intface, error) ||
      !Bind(gateway, "start_mdapi", &b.start_mdapi, error) ||
      !Bind(gateway, "stop_mdapi", &b.stop_mdapi, error) ||
      !Bind(gateway, "start_tradeapi", &b.start_tradeapi, error) ||
      !Bind(gateway, "stop_tradeapi", &b.stop_tradeapi, error) ||
      !Bind(engine, "STGF_Request", &b.stgf_request, error) ||
      !Bind(engine, "STGF_RegOnResponse", &b.stgf_reg_on_response, error) ||
      !Bind(engine, "STGF_Start", &b.stgf_start, error) ||
      !Bind(engine, "STGF_Stop", &b.stgf_stop, error)) {
    return false;
  }
  // Both callbacks are registered before Start can run, so nothing delivered during start-up is
  // missed.
  b.reg_on_response(&OnGatewayRecord);
  b.stgf_reg_on_response(&OnEngineRecord);
  loaded_ = true;
  return true;
}

// Starts the gateway's market data and trade sides before the engine that works on top of them.
// Returns the gateway's identity text in UTF-8, or an empty string when the engine did not start.
std::string Terminal::Start() {
  Bound& b = bound();
  // Zeroed and one byte longer than the maximum, so a text of full length still ends in a
  // terminator.
  char identities[kIntfaceTextMax + 1] = {};
  b.get_intface(identities);
  b.start_mdapi();
  b.start_tradeapi();
  if (!b.stgf_start()) return std::string();
  return gbk_to_utf8(identities, sizeof identities);
}

// The engine stops while the trade side is still up. The libraries stay loaded and the callbacks
// registered, so a late record still finds valid code and a live collection.
void Terminal::Stop() {
  if (!loaded_) return;
  Bound& b = bound();
  b.stop_mdapi();
  b.stgf_stop();
  b.stop_tradeapi();
}

int Terminal::Request(st_cpack* record) { return bound().fut_request(record); }

int Terminal::Control(st_cpack* record) { return bound().stgf_request(record); }

// Sends every link before the first start, so an account starts with all its rows known. The set
// gives one start per order account: two rows for 000201 make two parameter records and one start.
// The first non-zero return ends the sequence with false.
bool Terminal::StartFollowing(const std::vector<LinkRow>& rows) {
  std::set<std::string> order_accounts;
  bool first = true;
  for (const LinkRow& row : rows) {
    st_cpack record = SetParamRecord(row, first);
    first = false;
    if (Control(&record) != 0) return false;
    order_accounts.insert(row.order_account);
  }
  for (const std::string& account : order_accounts) {
    st_cpack record = StartRecord(account);
    if (Control(&record) != 0) return false;
  }
  return true;
}

// Returns copies in order of arrival, so the caller can read them without the lock. An empty
// account matches all accounts.
std::vector<st_cpack> Terminal::Received(uint32_t rt, const std::string& account) const {
  std::lock_guard<std::mutex> guard(collected().mutex);
  std::vector<st_cpack> out;
  for (const st_cpack& r : collected().records) {
    if (r.rt != rt) continue;
    // strnlen stops at the field's size, so an account that fills the field without a terminator
    // is still read within bounds.
    if (!account.empty() && account != std::string(r.account, strnlen(r.account, sizeof r.account)))
      continue;
    out.push_back(r);
  }
  return out;
}

std::vector<std::string> Terminal::Reports() const {
  std::lock_guard<std::mutex> guard(collected().mutex);
  return collected().reports;
}

// The release store pairs with the acquire load in OnGatewayRecord: whatever the caller set up
// before this call is visible to the hook. A call already under way may still be running the
// previous hook after this returns.
void Terminal::SetRecordHook(OnResponseCallback hook) {
  collected().hook.store(hook, std::memory_order_release);
}

// Affects records and reports alike; what was collected before stays. LogIn waits on collected
// records, so it times out while this is off.
void Terminal::SetCollecting(bool on) { collected().collecting.store(on); }

// Polls every 2 ms on the calling thread, with no lock held, so done may call Received or Reports.
// At the deadline the condition is tested once more, which catches a change that came during the
// last sleep.
bool Terminal::WaitFor(const std::function<bool()>& done, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Goes through connect, authenticate, login and the queries that follow a login, and ends at the
// first step that fails. Each wait has the full timeout to itself: with 30000 ms and four waits a
// login can take up to two minutes.
bool Terminal::LogIn(const AccountLogin& login, const std::string& front, int timeout_ms,
                     std::string* error) {
  const std::string& account = login.account;
  auto fail = [&](const std::string& why) {
    if (error) *error = account + ": " + why;
    return false;
  };

  // Each step waits for an answer after its own request: a login after a lost session
  // (as the account list's on 400001) waits for the new answers, not the first login's.
  const size_t connected_before = Received(TID_OnFrontConnected, account).size();
  st_cpack connect = AccountRequest(TID_Connect, login);
  copy_field(connect.body.vsvarstr0, front.c_str());
  copy_field(connect.body.vsvarstr2, login.auth3.c_str());
  copy_field(connect.body.scusttypes, login.auth1.c_str());
  copy_field(connect.body.ssectypes, login.auth2.c_str());
  connect.body.lsafe_level = 1;
  if (Request(&connect) != 0) return fail("connect refused");
  if (!WaitFor([&] { return Received(TID_OnFrontConnected, account).size() > connected_before; },
               timeout_ms))
    return fail("front not connected");

  // The product info is the application id's first ten characters, as brokers expect.
  const std::string product_info = login.auth1.substr(0, 10);
  // An empty auth1 means the back end needs no authentication, and the step is left out.
  if (!login.auth1.empty()) {
    const size_t auth_before = Received(TID_ReqAuthenticate, account).size();
    st_cpack auth = AccountRequest(TID_ReqAuthenticate, login);
    CThostFtdcReqAuthenticateField body = {};
    copy_field(body.BrokerID, login.broker_id.c_str());
    copy_field(body.UserID, account.c_str());
    copy_field(body.UserProductInfo, product_info.c_str());
    copy_field(body.AppID, login.auth1.c_str());
    copy_field(body.AuthCode, login.auth2.c_str());
    put_body(auth, body);
    if (Request(&auth) != 0) return fail("authenticate refused");
    if (!WaitFor([&] { return Received(TID_ReqAuthenticate, account).size() > auth_before; },
                 timeout_ms))
      return fail("no authenticate answer");
    // With one answer from an earlier login, auth_before is 1 and element 1 is the new answer, so
    // an old result is never taken for this one.
    if (Received(TID_ReqAuthenticate, account)[auth_before].error_id != 0)
      return fail("authentication refused");
  }

  const size_t login_before = Received(TID_ReqUserLogin, account).size();
  st_cpack request = AccountRequest(TID_ReqUserLogin, login);
  CThostFtdcReqUserLoginField body = {};
  copy_field(body.BrokerID, login.broker_id.c_str());
  copy_field(body.UserID, account.c_str());
  copy_field(body.Password, login.password.c_str());
  copy_field(body.UserProductInfo, product_info.c_str());
  put_body(request, body);
  copy_field(request.body.vsvarstr0, login.auth1.c_str());
  copy_field(request.body.vsvarstr1, login.auth2.c_str());
  copy_field(request.body.vsvarstr2, login.auth3.c_str());
  if (Request(&request) != 0) return fail("login refused");
  if (!WaitFor([&] { return Received(TID_ReqUserLogin, account).size() > login_before; },
               timeout_ms))
    return fail("no login answer");
  if (Received(TID_ReqUserLogin, account)[login_before].error_id != 0) return fail("login failed");

  if (!login.answers_instruments) {
    auto funds_done = [&] {
      // An answer may span several records; more == 0 marks the last, so the wait ends only when
      // the answer is complete.
      for (const st_cpack& r : Received(TID_ReqQryTradingAccount, account))
        if (r.more == 0) return true;
      return false;
    };
    if (!WaitFor(funds_done, timeout_ms)) return fail("no funds answer");
    return true;
  }
  // The instrument answer of a login chain gives the engine the exchanges and price
  // ticks; the adapter asks for them with the first account's chain only.
  auto instruments_done = [&] {
    // No account filter here: for a second account the records that the first account's login
    // brought in end the wait at once.
    for (const st_cpack& r : Received(TID_ReqQryInstrument))
      if (r.more == 0) return true;
    return false;
  };
  if (!WaitFor(instruments_done, timeout_ms)) return fail("no instrument answer");
  return true;
}

// Logs in to the market data side with a connect and a login only. The waits accept the account's
// first market data records in this process, so it expects no earlier market data login of the
// same account.
bool Terminal::LogInMarketData(const AccountLogin& login, const std::string& front, int timeout_ms,
                               std::string* error) {
  const std::string& account = login.account;
  auto fail = [&](const std::string& why) {
    if (error) *error = account + ": market data: " + why;
    return false;
  };
  st_cpack connect = AccountRequest(TID_MdConnect, login);
  copy_field(connect.body.vsvarstr0, front.c_str());
  if (Request(&connect) != 0) return fail("connect refused");
  if (!WaitFor([&] { return !Received(TID_MdOnFrontConnected, account).empty(); }, timeout_ms))
    return fail("front not connected");

  st_cpack request = AccountRequest(TID_MdReqUserLogin, login);
  CThostFtdcReqUserLoginField body = {};
  copy_field(body.BrokerID, login.broker_id.c_str());
  copy_field(body.UserID, account.c_str());
  copy_field(body.Password, login.password.c_str());
  put_body(request, body);
  if (Request(&request) != 0) return fail("login refused");
  if (!WaitFor([&] { return !Received(TID_MdReqUserLogin, account).empty(); }, timeout_ms))
    return fail("no login answer");
  if (Received(TID_MdReqUserLogin, account)[0].error_id != 0) return fail("login failed");
  return true;
}

}  // namespace copytrade_rig
