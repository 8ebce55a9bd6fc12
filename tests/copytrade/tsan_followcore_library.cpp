// Followcore.so as the terminal loads it: from a program folder, next to a gateway named
// Tradehub.so (here the test gateway, which records what the engine sends and delivers
// what the test injects).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/copytrade/records.h"
#include "tests/copytrade/wait_until.h"
#include "tests/support/program_folder.h"

namespace copytrade_test {
namespace {

class FollowcoreLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.link("Followcore.so");
    folder_.link_test_library("fc_test_gateway.so", "Tradehub.so");
    folder_.enter();
  }
  // Loads the library; the working folder may be changed first.
  void Load() {
    library_ = dlopen(folder_.file("Followcore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    // Followcore.so brought its gateway with it: the one beside it in the program folder.
    gateway_ = dlopen(folder_.file("Tradehub.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE(gateway_, nullptr) << "Tradehub.so was not loaded from the program folder";
    Bind(library_, "STGF_Start", start_);
    Bind(library_, "STGF_Stop", stop_);
    Bind(library_, "STGF_Request", request_);
    Bind(library_, "STGF_RegOnResponse", reg_on_response_);
    Bind(library_, "STGF_GetNextRequestID", next_request_id_);
    Bind(gateway_, "TGW_Deliver", deliver_);
    Bind(gateway_, "TGW_SentCount", sent_count_);
    Bind(gateway_, "TGW_GetSent", get_sent_);
    Bind(gateway_, "TGW_RegistrationCount", registrations_);
    Bind(gateway_, "TGW_CallbackCount", callbacks_);
  }
  // The libraries stay loaded: the engine lives for the process. Its thread is stopped.
  void TearDown() override {
    if (stop_) stop_();
  }

  template <class Fn>
  void Bind(void* handle, const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(dlsym(handle, name));
    ASSERT_NE(out, nullptr) << name;
  }

  void Deliver(st_cpack record) { deliver_(&record); }
  int Request(st_cpack record) { return request_(&record); }
  std::vector<st_cpack> Sent() {
    std::vector<st_cpack> sent(static_cast<size_t>(sent_count_()));
    for (size_t i = 0; i < sent.size(); ++i) get_sent_(static_cast<int>(i), &sent[i]);
    return sent;
  }
  std::string Logs(const std::string& folder) {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "log")) {
      std::ifstream in(entry.path(), std::ios::binary);
      text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
  }
  bool LogHas(const std::string& folder, const std::string& text) {
    return Logs(folder).find(text) != std::string::npos;
  }

  corvane::test::ProgramFolder folder_;
  void* library_ = nullptr;
  void* gateway_ = nullptr;
  bool (*start_)() = nullptr;
  bool (*stop_)() = nullptr;
  int (*request_)(st_cpack*) = nullptr;
  void (*reg_on_response_)(OnResponseCallback) = nullptr;
  int (*next_request_id_)() = nullptr;
  void (*deliver_)(st_cpack*) = nullptr;
  int (*sent_count_)() = nullptr;
  bool (*get_sent_)(int, st_cpack*) = nullptr;
  int (*registrations_)() = nullptr;
  int (*callbacks_)() = nullptr;
};

TEST_F(FollowcoreLibrary, StartsOnceAtATimeAndAgainAfterAStop) {
  Load();
  ASSERT_TRUE(start_());
  EXPECT_EQ(registrations_(), 1);
  EXPECT_FALSE(start_()) << "a second start while the thread runs is refused";
  EXPECT_EQ(registrations_(), 1);
  EXPECT_TRUE(stop_());
  EXPECT_TRUE(start_());
  EXPECT_EQ(registrations_(), 2);
  EXPECT_EQ(callbacks_(), 1) << "the same callback each time";

  // The engine works after the restart.
  Deliver(InstrumentRecord("IF2401", 0.2));
  ASSERT_TRUE(WaitUntil([&] { return sent_count_() == 1; }));
  EXPECT_TRUE(LogHas(folder_.path(), "StgFutThread线程启动"));
  EXPECT_TRUE(LogHas(folder_.path(), "STGF_Stop 2..."));
}

TEST_F(FollowcoreLibrary, RequestIdsComeFromTheGateway) {
  Load();
  int first = next_request_id_();
  EXPECT_EQ(first, 5001);
  EXPECT_EQ(next_request_id_(), 5002);
}

TEST_F(FollowcoreLibrary, SubscribesTheFirstContractOfIfIcAndIhFromGatewayAnswers) {
  Load();
  ASSERT_TRUE(start_());
  for (const char* id : {"IF2401", "IF2402", "T2403", "IC2405", "IH2403", "IH2404", "IC2406"})
    Deliver(InstrumentRecord(id, 0.2));
  ASSERT_TRUE(WaitUntil([&] { return sent_count_() >= 3; }));
  stop_();  // IH2404 and IC2406 add nothing, whether handled before the stop or not
  std::vector<st_cpack> sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  const char* expected[] = {"IF2401", "IC2405", "IH2403"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(static_cast<uint32_t>(sent[i].rt), TID_SubscribeMarketData);
    EXPECT_EQ(static_cast<int32_t>(sent[i].body.lserial0), 1);
    EXPECT_STREQ(sent[i].body.vsvarstr0, expected[i]);
    EXPECT_STREQ(sent[i].account, "");
  }
}

TEST_F(FollowcoreLibrary, FullRequestQueueRefusesAControlRecord) {
  Load();
  // No thread runs yet: everything stays queued.
  for (int i = 0; i < 6000; ++i) ASSERT_EQ(Request(Record(TID_StgfReserved100)), 0);
  EXPECT_EQ(Request(Record(TID_GDSetParam)), -1);
  EXPECT_EQ(Request(Record(TID_GDStop)), -1);
  // Quotes and other records given to STGF_Request take the other queues.
  for (int i = 0; i < 6000; ++i) ASSERT_EQ(Request(QuoteRecord("IF2401", 3500.0)), 0);
  EXPECT_EQ(Request(QuoteRecord("IF2401", 3500.0)), -1);
  EXPECT_EQ(Request(Record(TID_OnRtnInstrumentStatus)), 0);
  EXPECT_EQ(request_(nullptr), 0);
}

TEST_F(FollowcoreLibrary, DeliveryToAFullQueueIsLostButCountedAndLogged) {
  Load();
  ASSERT_TRUE(start_());
  ASSERT_TRUE(stop_());
  // Stopped: deliveries pile up until the response queue holds 6000.
  for (int i = 0; i < 6000; ++i) Deliver(Record(TID_OnRtnInstrumentStatus));
  Deliver(InstrumentRecord("IF2401", 0.2));  // dropped
  EXPECT_TRUE(LogHas(folder_.path(), "记录队列[回报]已满"));

  ASSERT_TRUE(start_());
  // Queued records are handled first (FIFO); IC2401 is refused too until room is made.
  ASSERT_TRUE(WaitUntil([&] {
    Deliver(InstrumentRecord("IC2401", 0.2));
    return sent_count_() >= 1;
  }));
  EXPECT_STREQ(Sent()[0].body.vsvarstr0, "IC2401") << "IF2401 never reached the engine";
  Deliver(InstrumentRecord("IF2402", 0.2));
  ASSERT_TRUE(WaitUntil([&] { return sent_count_() == 2; }));
  EXPECT_STREQ(Sent()[1].body.vsvarstr0, "IF2402");
}

TEST_F(FollowcoreLibrary, ControlRecordsDriveInstancesWithTheProgramFoldersContractMap) {
  folder_.write_file("dat/contractpair.dat", "HSI1601=HSIF6\r\nNO PAIR HERE\r\n");
  // A different working folder with a map of its own, which must not be read.
  corvane::test::ProgramFolder elsewhere;
  elsewhere.write_file("dat/contractpair.dat", "WRONG=FOLDER\n");
  ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
  Load();
  ASSERT_TRUE(start_());

  SetParamRow row{"8001", "9001"};
  row.first = true;
  ASSERT_EQ(Request(SetParamRecord(row)), 0);
  ASSERT_EQ(Request(ControlRecord(TID_GDStart, "8001")), 0);
  ASSERT_EQ(Request(ControlRecord(TID_GDStop, "8001", "9001")), 0);
  ASSERT_EQ(Request(ControlRecord(TID_GDStop, "")), 0);
  const std::string log_folder = elsewhere.path();  // the log is relative to the working folder
  ASSERT_TRUE(WaitUntil([&] { return LogHas(log_folder, "==ST Stop[8001]"); }));

  std::string log = Logs(log_folder);
  EXPECT_NE(log.find("DoSet [8001|9001]"), std::string::npos);
  EXPECT_NE(log.find("加载合约转换关系"), std::string::npos);
  EXPECT_NE(log.find("]HSI1601=HSIF6"), std::string::npos);
  EXPECT_NE(log.find("NO PAIR HERE"), std::string::npos) << "a line without '=' is logged";
  EXPECT_EQ(log.find("WRONG=FOLDER"), std::string::npos);
  EXPECT_NE(log.find("==ST DoStop[8001|9001]"), std::string::npos);
  EXPECT_NE(log.find("==ST DoStop[8001|ALL]"), std::string::npos);
  stop_();
  ASSERT_EQ(chdir(folder_.path().c_str()), 0);
}

}  // namespace
}  // namespace copytrade_test
