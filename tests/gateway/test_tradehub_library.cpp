// Tradehub.so loaded from a temporary program folder with the test adapters: what
// loading does to the working folder, the adapter loader and the identity text, and
// requests and answers end to end.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/text_helpers.h"
#include "gateway/st_cpack.h"
#include "tests/gateway/tradehub_library.h"
#include "tests/support/program_folder.h"

namespace fs = std::filesystem;
using corvane::test::ProgramFolder;
using corvane::test::TradehubLibrary;

namespace {

// Records every delivery to one of three callbacks.
struct Delivered {
  // Guards records, so a delivery from another thread and a read by the test cannot overlap.
  std::mutex mutex;
  std::vector<st_cpack> records;
};
Delivered g_delivered[3];

// The gateway passes no context to a callback, so each of the three needs a function of its own; K
// selects the slot it writes to.
template <int K>
void CV_STDCALL collect(st_cpack* pack) {
  std::lock_guard<std::mutex> lock(g_delivered[K].mutex);
  g_delivered[K].records.push_back(*pack);
}

// Returns a copy made under the lock, so the caller can go through it while further deliveries
// arrive.
std::vector<st_cpack> delivered(int k) {
  std::lock_guard<std::mutex> lock(g_delivered[k].mutex);
  return g_delivered[k].records;
}

void register_three(const TradehubLibrary& lib) {
  lib.RegOnResponse(&collect<0>);
  lib.RegOnResponse(&collect<1>);
  lib.RegOnResponse(&collect<2>);
}

st_cpack make_request(uint32_t rt, const char* account, const char* intf_id) {
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = rt;
  copy_field(pack.account, account);
  copy_field(pack.intf_id, intf_id);
  return pack;
}

// A program folder holding Tradehub.so and the named test adapters (library, link name).
struct GatewayFolder {
  ProgramFolder folder;
  explicit GatewayFolder(const std::vector<std::pair<std::string, std::string>>& adapters) {
    folder.link("Tradehub.so");
    // The second name is the one the loader sees, so one test library can appear under different
    // file names, including one the loader must ignore.
    for (const auto& [library, as] : adapters) folder.link_test_library(library, as);
  }
};

// ---------------------------------------------------------------------------------------

void set_age(const std::string& path, std::chrono::hours age) {
  // Uses the file clock's own now(), because file times may count from another epoch than the
  // system clock.
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

TEST(TradehubLoad, LoadingPurgesOldFilesAndOpensTheGatewayLog) {
  GatewayFolder s({});
  const auto day = std::chrono::hours(24);
  s.folder.write_file("log/old.log", "x");
  s.folder.write_file("log/recent.log", "x");
  s.folder.write_file("log/old.cdd", "x");
  s.folder.write_file("old.klg", "x");
  s.folder.write_file("recent.klg", "x");
  set_age(s.folder.file("log/old.log"), 6 * day);
  set_age(s.folder.file("log/recent.log"), 4 * day);
  set_age(s.folder.file("log/old.cdd"), 6 * day);
  set_age(s.folder.file("old.klg"), 2 * day);
  // The folder must be entered before the library is loaded, because the purge happens during
  // loading and works on the current folder. The ages are set earlier still, since writing a file
  // renews its time.
  s.folder.enter();

  TradehubLibrary lib(s.folder);
  (void)lib;

  EXPECT_FALSE(s.folder.exists("log/old.log"));
  EXPECT_TRUE(s.folder.exists("log/recent.log"));
  EXPECT_FALSE(s.folder.exists("log/old.cdd"));
  EXPECT_FALSE(s.folder.exists("old.klg"));
  EXPECT_TRUE(s.folder.exists("recent.klg"));
  EXPECT_TRUE(s.folder.exists("data"));
  bool gateway_log = false;
  // Only the start and the ending of the log's name are checked, as the middle is not fixed here.
  // The size test comes before size() - 4, which would wrap around for a shorter name.
  for (const std::string& name : s.folder.list("log"))
    gateway_log |= name.rfind("FUTAPI", 0) == 0 && name.size() > 4 &&
                   name.compare(name.size() - 4, 4, ".log") == 0;
  EXPECT_TRUE(gateway_log);
}

// The loader over different program folders: the identity text lists the accepted
// adapters in id order.
struct FolderCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> adapters;
  bool junk_library;  // a BA_*.so that is not a library at all
  std::string expect;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class TradehubAdapters : public ::testing::TestWithParam<FolderCase> {};

TEST_P(TradehubAdapters, IdentityTextListsTheAcceptedAdapters) {
  const FolderCase& c = GetParam();
  GatewayFolder s(c.adapters);
  // The name matches the loader's pattern but the content cannot be loaded, so the loader has to
  // skip the file and carry on with the others.
  if (c.junk_library) s.folder.write_file("BA_JUNK.so", "not a library");
  s.folder.enter();
  TradehubLibrary lib(s.folder);
  EXPECT_EQ(lib.identities(), c.expect);
  // Each call goes through the folder again, so adapters found before must be replaced and not
  // added a second time.
  EXPECT_EQ(lib.identities(), c.expect) << "a second run gives the same list";
}

// The order is by id and not by file name: BA_AXT.so sorts before BA_CTP.so, yet XT is listed
// after CTP. A library is skipped if its identity has no bar, an export is missing, it cannot be
// loaded or its file name does not start with BA_. When two files share the id DUP, the later
// name, BA_DUP2.so, replaces the earlier.
INSTANTIATE_TEST_SUITE_P(
    Folders, TradehubAdapters,
    ::testing::Values(FolderCase{"NoAdapter", {}, false, ""},
                      FolderCase{"OneAdapter", {{"gwtest_ctp.so", "BA_CTP.so"}}, false, "CTP|CTP;"},
                      FolderCase{"SeveralInIdOrder",
                                 {{"gwtest_xt.so", "BA_AXT.so"}, {"gwtest_ctp.so", "BA_CTP.so"}},
                                 false,
                                 "CTP|CTP;XT|\xD1\xB8\xCD\xB6;"},
                      FolderCase{"BrokenOnesAreSkipped",
                                 {{"gwtest_ctp.so", "BA_CTP.so"},
                                  {"gwtest_nopipe.so", "BA_NOPIPE.so"},
                                  {"gwtest_missing_export.so", "BA_MISS.so"},
                                  {"gwtest_xt.so", "XT_NOT_BA.so"}},
                                 true,
                                 "CTP|CTP;"},
                      FolderCase{"SameIdKeepsTheLastByName",
                                 {{"gwtest_dup_first.so", "BA_DUP1.so"},
                                  {"gwtest_dup_second.so", "BA_DUP2.so"}},
                                 false,
                                 "DUP|second;"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------

class TradehubRequests : public ::testing::Test {
 protected:
  // The order matters: the folder is entered before the library loads, and identities() is what
  // loads the adapters, so requests can be routed only after it has run. The two DUP libraries
  // leave one adapter, which makes three in all.
  TradehubRequests()
      : setup_({{"gwtest_ctp.so", "BA_CTP.so"},
                {"gwtest_xt.so", "BA_XT.so"},
                {"gwtest_dup_first.so", "BA_DUP1.so"},
                {"gwtest_dup_second.so", "BA_DUP2.so"}}) {
    setup_.folder.enter();
    lib_ = std::make_unique<TradehubLibrary>(setup_.folder);
    register_three(*lib_);
    lib_->identities();
    lib_->identities();  // a reload registers the fan-out again: no double deliveries
  }

  // Sends a request through the gateway.
  int send(st_cpack& pack) { return lib_->Fut_Request(&pack); }

  // Declared before lib_, so it is built first and destroyed last; the folder still exists while
  // the library is being released.
  GatewayFolder setup_;
  std::unique_ptr<TradehubLibrary> lib_;
};

// The test adapters put their own identity into vsvarstr3, which shows who answered. Account A
// asks for XT in the second case and is still served by CTP, which it learnt in the first.
TEST_F(TradehubRequests, AccountKeepsTheAdapterOfItsFirstRequest) {
  struct Case {
    const char* account;
    const char* intf_id;
    const char* served_by;
  };
  const Case cases[] = {{"A", "CTP", "CTP|CTP"},
                        {"A", "XT", "CTP|CTP"},
                        {"B", "XT", "XT|\xD1\xB8\xCD\xB6"},
                        {"C", "DUP", "DUP|second"}};
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.account) + "/" + c.intf_id);
    st_cpack pack = make_request(TID_ReqOrderInsert, c.account, c.intf_id);
    ASSERT_EQ(send(pack), 0);
    ++n;
    for (int k = 0; k < 3; ++k) {
      const auto records = delivered(k);
      // Records add up over the cases, so after the n-th request each callback must hold exactly
      // n. A fan-out registered twice by the reload would give 2 * n. No wait is needed, because
      // the adapter answers before send returns.
      ASSERT_EQ(records.size(), n) << "callback " << k;
      EXPECT_STREQ(records.back().body.vsvarstr3, c.served_by);
      EXPECT_STREQ(records.back().account, c.account);
      // The request was built without a rid, so a non-zero one was filled in on its way.
      EXPECT_NE(uint32_t{records.back().rid}, 0u);
    }
  }
}

TEST_F(TradehubRequests, UnknownAccountIsRefusedAndNothingIsAnswered) {
  st_cpack pack = make_request(TID_ReqOrderInsert, "nobody", "KS");
  // "KS" is not the id of a loaded adapter, and the second request names neither account nor
  // adapter. The refusal is reported through the return value alone; no error record is sent.
  EXPECT_EQ(send(pack), -1);
  pack = make_request(TID_ReqOrderInsert, "", "");
  EXPECT_EQ(send(pack), -1);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(delivered(k).empty());
}

TEST_F(TradehubRequests, LogLineIsEchoedToEveryCallbackBeforeTheCallReturns) {
  st_cpack pack = make_request(TID_WriteLog, "A", "CTP");
  pack.rid = 4711;
  copy_field(pack.body.vsvarstr0, "a log line");
  copy_field(pack.body.stime0, "09:30:15");
  // A result of -1 does not mean that nothing was delivered: here the echo has already reached the
  // callbacks. It keeps the rid and the texts of the request but carries an empty account,
  // although the request named A.
  EXPECT_EQ(send(pack), -1) << "the adapter answers at once and refuses to queue it";
  for (int k = 0; k < 3; ++k) {
    const auto records = delivered(k);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(uint32_t{records[0].rt}, TID_WriteLog);
    EXPECT_EQ(uint32_t{records[0].rid}, 4711u);
    EXPECT_STREQ(records[0].body.vsvarstr0, "a log line");
    EXPECT_STREQ(records[0].body.stime0, "09:30:15");
    EXPECT_STREQ(records[0].account, "");
  }
}

TEST_F(TradehubRequests, ErrorAnswerIsMarkedWithTheAccountOnce) {
  st_cpack pack = make_request(TID_ReqOrderInsert, "8001", "CTP");
  // The test adapter sends the request back as its answer, so the error number and text set here
  // return through the fan-out, which adds the mark. Each callback must see that mark once.
  pack.error_id = 31;
  copy_field(pack.body.vsmess, "\xD7\xCA\xBD\xF0\xB2\xBB\xD7\xE3");  // 资金不足
  ASSERT_EQ(send(pack), 0);
  for (int k = 0; k < 3; ++k) {
    const auto records = delivered(k);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(int32_t{records[0].error_id}, 31);
    EXPECT_STREQ(records[0].body.vsmess, "\xD7\xCA\xBD\xF0\xB2\xBB\xD7\xE3  [8001]");
  }
}

// A result of 0 here means the request was queued, not answered. Nothing takes it from the queue,
// as this test does not call start_tradeapi.
TEST_F(TradehubRequests, ServiceRequestNeverReachesAnAdapter) {
  st_cpack pack = make_request(TID_SvcLogin, "u8001", "CTP");
  EXPECT_EQ(send(pack), 0);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(delivered(k).empty());
}

TEST_F(TradehubRequests, RequestIdsCountByOne) {
  const int first = lib_->Fut_GetNextRequestID();
  // The first id follows the time of day, so only the step between two ids can be checked.
  EXPECT_EQ(lib_->Fut_GetNextRequestID(), first + 1);
}

TEST_F(TradehubRequests, StartAndStopReachEveryAdapterInIdOrder) {
  lib_->start_mdapi();
  lib_->start_tradeapi();
  lib_->stop_mdapi();
  lib_->stop_tradeapi();
  std::vector<std::string> seen;
  // The adapters report each start and stop call as a record, with their id in intf_id and the
  // call's name in vsmess. One callback is enough to see the order: 3 adapters times 4 calls give
  // 12 entries.
  for (const st_cpack& p : delivered(0))
    seen.push_back(std::string(p.intf_id) + ":" + p.body.vsmess);
  const std::vector<std::string> expect = {
      "CTP:start_mdapi",    "DUP:start_mdapi",   "XT:start_mdapi",    "CTP:start_tradeapi",
      "DUP:start_tradeapi", "XT:start_tradeapi", "CTP:stop_mdapi",    "DUP:stop_mdapi",
      "XT:stop_mdapi",      "CTP:stop_tradeapi", "DUP:stop_tradeapi", "XT:stop_tradeapi"};
  EXPECT_EQ(seen, expect);
}

}  // namespace
