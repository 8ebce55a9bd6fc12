// The data module: start from stored files (resets, name mirror, link migration, speeds,
// board, a damaged file), saving (byte-identical twice, the board kept, added and
// dropped), the adapter list, market-data subscriptions counted by holder, the library
// start and stop, the service logout, instrument selection, sealed secrets, the new-row
// defaults, server entries (broker id, deletion) and the orders of orders and logs.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstring>
#include <map>

#include "common/gbk.h"
#include "common/log.h"
#include "terminal/bridge/terminal_events.h"
#include "terminal/data/data_module.h"
#include "terminal/data/field_catalogue.h"
#include "terminal/data/stored_table.h"
#include "terminal/data/text_cipher.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/record_owner.h"
#include "tests/terminal/support/recording_link.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace {

using corvane::test::ProgramFolder;
using terminal::Dataset;
using terminal::Value;
using terminal_test::link_recorder;
using Row = std::map<std::string, Value>;

// Writes a stored table of the catalogue's fields with these rows.
void write_table(const ProgramFolder& folder, const std::string& dataset,
                 const std::string& relative, const std::vector<Row>& rows) {
  auto ds = terminal::make_catalogue_dataset(dataset);
  for (const Row& row : rows) {
    ds->append();
    for (const auto& [field, value] : row) ds->set_value(field, value);
    ASSERT_TRUE(ds->post());
  }
  folder.write_file(relative, terminal::encode_stored_table(*ds));
}

std::vector<std::string> column(Dataset& ds, const std::string& field) {
  std::vector<std::string> out;
  for (int r = 0; r < ds.record_count(); ++r)
    out.push_back(ds.display_text_at(r, ds.field_index(field)));
  return out;
}

class DataModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_recorder().reset();
    link_ = terminal_test::recording_link();
  }
  std::unique_ptr<TdmData> make() {
    return std::make_unique<TdmData>(folder_.path(), link_, options_);
  }
  // The subscription requests sent, as "rt account instrument lserial0".
  std::vector<std::string> subscriptions() const {
    std::vector<std::string> out;
    for (const st_cpack& p : link_recorder().requests) {
      if (p.rt != TID_SubscribeMarketData && p.rt != TID_UnSubscribeMarketData) continue;
      out.push_back(std::to_string(p.rt) + " " + p.account + " " + p.body.vsvarstr0 + " " +
                    std::to_string(p.body.lserial0));
    }
    return out;
  }

  ProgramFolder folder_;
  LibraryLink link_;
  TIniOptions options_;
};

TEST_F(DataModuleTest, StartResetsAccountsMirrorsNamesClearsSpeedsAndKeepsADamagedFile) {
  write_table(folder_, "mdAccountInfo", "dat/mdAccountInfo.dat",
              {{{"accno", Value("8001")},
                {"str2", Value("张三")},
                {"status", Value(int64_t{3})},
                {"errmsg", Value("登录成功")}},
               {{"accno", Value("8002")}, {"str2", Value("李四")}, {"status", Value(int64_t{2})}}});
  write_table(folder_, "mdAccountInfo2", "dat/mdAccountInfo2.dat",
              {{{"accno", Value("9001")}, {"str2", Value("王五")}, {"errmsg", Value("错")}}});
  write_table(folder_, "mdMD", "dat/md.cfg",
              {{{"InstrumentID", Value("rb2505")}}, {{"InstrumentID", Value("IF2506")}}});
  write_table(folder_, "mdServer", "server.ini",
              {{{"servername", Value("电信")},
                {"speed", Value("50ms")},
                {"speedvalue", Value(int64_t{50})}}});
  folder_.write_file("dat/mdInterfaceType.dat", "Ver not a table");

  auto dm = make();
  Dataset& accounts = dm->ds("mdAccountInfo");
  EXPECT_EQ(column(accounts, "status"), (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(column(accounts, "errmsg"), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(accounts.row(), 0);
  EXPECT_EQ(column(dm->ds("mdAccountInfo2"), "errmsg"), std::vector<std::string>{""});
  Dataset& names = dm->ds("mdAccountName");
  EXPECT_EQ(column(names, "accountid"), (std::vector<std::string>{"8001", "8002", "9001"}));
  EXPECT_EQ(column(names, "accountname"), (std::vector<std::string>{"张三", "李四", "王五"}));
  EXPECT_EQ(column(dm->ds("mdServer"), "speed"), std::vector<std::string>{""});
  EXPECT_EQ(column(dm->ds("mdServer"), "speedvalue"), std::vector<std::string>{"0"});
  EXPECT_EQ(dm->BoardInstruments, (std::vector<std::string>{"rb2505", "IF2506"}));
  // The damaged file: kept beside its name, reported, its table empty.
  EXPECT_TRUE(dm->ds("mdInterfaceType").is_empty());
  EXPECT_FALSE(folder_.exists("dat/mdInterfaceType.dat"));
  bool kept = false;
  for (const std::string& name : folder_.list("dat"))
    kept |= name.rfind("mdInterfaceType.dat.", 0) == 0 && name.size() > 4 &&
            name.substr(name.size() - 4) == ".bad";
  EXPECT_TRUE(kept);
  EXPECT_EQ(dm->ds("mdApplog").record_count(), 1);
  // The fixed tables and the engine's start settings.
  EXPECT_EQ(column(dm->ds("mdDirection"), "value"), (std::vector<std::string>{"买", "    卖"}));
  EXPECT_EQ(dm->ds("mdRunStatus").lookup("name", Value(int64_t{1}), "value"), Value("运行中"));
  EXPECT_EQ(column(dm->ds("mdStgFutPara"), "Name").size(), 6u);
  EXPECT_EQ(dm->ds("mdStgFutPara").lookup("Name", Value("OrderCountLimit"), "Value"), Value("500"));
  EXPECT_EQ(dm->data_source("mdPreParam").objectName(), "dsInstrumentPara");
  EXPECT_EQ(dm->data_source("mdOrder").objectName(), "dsOrder");
  // Nothing is requested at start.
  EXPECT_TRUE(link_recorder().requests.empty());
}

// Copy-trading links: stopped at start; retry counts of 0 become 3 once, for files of a
// configuration older than the version that introduced them.
TEST_F(DataModuleTest, LinksAreStoppedAndMigratedOnce) {
  struct Case {
    int app_version;
    bool rows;
    std::vector<std::string> int3;
    std::vector<std::string> int4;
    int app_version_after;
  };
  // The second link has no int4 at all: it counts as 0.
  const Case cases[] = {
      {20160522, true, {"3", "7"}, {"3", "3"}, 20160523},
      {1, true, {"3", "7"}, {"3", "3"}, 20160523},
      {20160523, true, {"0", "7"}, {"0", ""}, 20160523},
      {20170101, true, {"0", "7"}, {"0", ""}, 20170101},
      {1, false, {}, {}, 1},  // an empty file changes nothing, not even the version
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app_version);
    std::vector<Row> rows;
    if (c.rows) {
      rows = {{{"accountID", Value("8001")},
               {"follow_accountid", Value("9001")},
               {"int0", Value(int64_t{1})},
               {"int3", Value(int64_t{0})},
               {"int4", Value(int64_t{0})}},
              {{"accountID", Value("8002")},
               {"follow_accountid", Value("9001")},
               {"int0", Value(int64_t{1})},
               {"int3", Value(int64_t{7})}}};
    }
    write_table(folder_, "mdGD", "dat/mdgd.dat", rows);
    options_.app_version = c.app_version;
    auto dm = make();
    Dataset& links = dm->ds("mdGD");
    links.detach_master();
    EXPECT_EQ(column(links, "int3"), c.int3);
    EXPECT_EQ(column(links, "int4"), c.int4);
    EXPECT_EQ(column(links, "int0"), std::vector<std::string>(c.int3.size(), "0"));
    EXPECT_EQ(options_.app_version, c.app_version_after);
    links.attach_master();
  }
}

TEST_F(DataModuleTest, TheLinksFollowTheCurrentOrderAccountAndAreAllSaved) {
  write_table(folder_, "mdAccountInfo", "dat/mdAccountInfo.dat",
              {{{"accno", Value("8001")}}, {{"accno", Value("8002")}}});
  write_table(folder_, "mdGD", "dat/mdgd.dat",
              {{{"accountID", Value("8001")}, {"follow_accountid", Value("9001")}},
               {{"accountID", Value("8002")}, {"follow_accountid", Value("9002")}}});
  {
    auto dm = make();
    EXPECT_EQ(column(dm->ds("mdGD"), "follow_accountid"), std::vector<std::string>{"9001"});
    dm->ds("mdAccountInfo").next();
    EXPECT_EQ(column(dm->ds("mdGD"), "follow_accountid"), std::vector<std::string>{"9002"});
  }
  auto reread = terminal::make_catalogue_dataset("mdGD");
  ASSERT_EQ(terminal::load_stored_table(*reread, folder_.file("dat/mdgd.dat")).status,
            terminal::StoredTableLoad::Status::kLoaded);
  EXPECT_EQ(reread->record_count(), 2);
}

// The main window shown without a service login empties the accounts and links for the
// run only: every later save leaves their files byte for byte as they were.
TEST_F(DataModuleTest, AccountsEmptiedForTheRunKeepTheirFiles) {
  write_table(folder_, "mdAccountInfo", "dat/mdAccountInfo.dat", {{{"accno", Value("8001")}}});
  write_table(folder_, "mdAccountInfo2", "dat/mdAccountInfo2.dat", {{{"accno", Value("9001")}}});
  write_table(folder_, "mdGD", "dat/mdgd.dat",
              {{{"accountID", Value("8001")}, {"follow_accountid", Value("9001")}}});
  const char* files[] = {"dat/mdAccountInfo.dat", "dat/mdAccountInfo2.dat", "dat/mdgd.dat"};
  std::vector<std::string> before;
  for (const char* file : files) before.push_back(folder_.read_file(file));
  {
    auto dm = make();
    ASSERT_EQ(dm->ds("mdAccountInfo").record_count(), 1);
    dm->EmptyAccountsForRun();
    for (const char* name : {"mdAccountInfo", "mdAccountInfo2", "mdGD"}) {
      EXPECT_EQ(dm->ds(name).record_count(), 0) << name;
    }
    EXPECT_TRUE(dm->SaveAll());
    EXPECT_TRUE(folder_.exists("dat/md.cfg"));  // the other tables are still written
  }                                             // the destructor saves once more
  for (size_t i = 0; i < std::size(files); ++i) {
    EXPECT_EQ(folder_.read_file(files[i]), before[i]) << files[i];
  }
}

// A file that could not be read is left as it was and never saved over in that run,
// whatever changed in its table; a repeated account keeps the list (only the later row
// goes). Both are named among the load problems for the box at start.
TEST_F(DataModuleTest, AFileLeftUnreadIsNeverSavedOverAndARepeatedAccountKeepsTheList) {
  write_table(folder_, "mdGD", "dat/mdgd.dat", {{{"accountID", Value("1001")}}});
  write_table(folder_, "mdAccountInfo", "dat/mdAccountInfo.dat",
              {{{"accno", Value("1001")}, {"str2", Value("甲")}},
               {{"accno", Value("1002")}, {"str2", Value("乙")}},
               {{"accno", Value("1001")}, {"str2", Value("丙")}}});
  const std::string links = folder_.read_file("dat/mdgd.dat");
  // Only the read of the links' file fails, as a failing disk would.
  static ino_t unreadable;
  struct stat st {};
  ASSERT_EQ(stat(folder_.file("dat/mdgd.dat").c_str(), &st), 0);
  unreadable = st.st_ino;
  terminal::set_stored_table_read_for_test([](int fd, void* buffer, size_t size) -> ssize_t {
    struct stat file {};
    if (fstat(fd, &file) == 0 && file.st_ino == unreadable) {
      errno = EIO;
      return -1;
    }
    return read(fd, buffer, size);
  });
  {
    auto dm = make();
    terminal::set_stored_table_read_for_test(nullptr);
    EXPECT_EQ(dm->ds("mdGD").record_count(), 0);
    EXPECT_EQ(column(dm->ds("mdAccountInfo"), "accno"), (std::vector<std::string>{"1001", "1002"}));
    EXPECT_EQ(dm->ds("mdAccountInfo").lookup("accno", Value("1001"), "str2"), Value("甲"));
    ASSERT_EQ(dm->LoadProblems().size(), 2u);
    EXPECT_NE(dm->LoadProblems()[0].find("mdAccountInfo.dat"), std::string::npos);
    EXPECT_NE(dm->LoadProblems()[0].find("accno=1001"), std::string::npos);
    EXPECT_NE(dm->LoadProblems()[1].find("mdgd.dat"), std::string::npos);
    Dataset& gd = dm->ds("mdGD");
    gd.append();
    gd.set_value("accountID", Value("1002"));
    gd.post();
    EXPECT_TRUE(dm->SaveAll());
    EXPECT_TRUE(dm->SaveLinks());
  }  // the destructor saves once more
  EXPECT_EQ(folder_.read_file("dat/mdgd.dat"), links);
  EXPECT_EQ(folder_.list("dat").size(), 8u);  // nothing set aside
}

// The board file keeps every board instrument (instruments subscribed during the run
// included, with their latest quote), drops what left the board, and checks against the
// instrument list only when one arrived.
TEST_F(DataModuleTest, SaveKeepsAddsAndDropsBoardRowsAndWritesTheSameBytesTwice) {
  struct Case {
    const char* name;
    std::vector<std::string> instrument_list;
    std::vector<std::string> saved;
  };
  const Case cases[] = {
      {"no list this run", {}, {"rb2505", "ag2506"}},
      {"a list without rb2505", {"ag2506", "IF2506"}, {"ag2506"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_table(folder_, "mdMD", "dat/md.cfg",
                {{{"InstrumentID", Value("rb2505")}}, {{"InstrumentID", Value("IF2506")}}});
    {
      auto dm = make();
      for (const std::string& id : c.instrument_list) {
        Dataset& list = dm->ds("mdInstrument");
        list.append();
        list.set_value("InstrumentID", Value(id));
        list.post();
      }
      // IF2506 leaves the board; ag2506 joins it with a quote.
      dm->BoardInstruments = {"rb2505", "ag2506"};
      CThostFtdcDepthMarketDataField quote{};
      std::strcpy(quote.InstrumentID, "ag2506");
      std::strcpy(quote.ExchangeID, "SHFE");
      quote.LastPrice = 7890;
      quote.BidVolume2 = 12;
      dm->LatestQuotes["ag2506"] = quote;

      ASSERT_TRUE(dm->SaveAll());
      std::map<std::string, std::string> first;
      for (const std::string& f : folder_.list("dat")) first[f] = folder_.read_file("dat/" + f);
      first["server.ini"] = folder_.read_file("server.ini");
      ASSERT_TRUE(dm->SaveAll());
      for (const auto& [f, bytes] : first)
        EXPECT_EQ(folder_.read_file(f == "server.ini" ? f : "dat/" + f), bytes) << f;
      EXPECT_EQ(first.count("mdAccountInfo.dat"), 1u);
      EXPECT_EQ(first.count("instrument.cfg"), 1u);
    }  // the destructor saves once more
    auto md = terminal::make_catalogue_dataset("mdMD");
    terminal::load_stored_table(*md, folder_.file("dat/md.cfg"));
    EXPECT_EQ(column(*md, "InstrumentID"), c.saved);
    if (md->locate("InstrumentID", Value("ag2506"))) {
      EXPECT_EQ(md->as_double("LastPrice"), 7890);
      EXPECT_EQ(md->as_string("ExchangeID"), "SHFE");
      EXPECT_EQ(md->as_int("BidVolume2"), 12);
    }
  }
}

TEST_F(DataModuleTest, InterfaceTypesFollowTheSplitRules) {
  struct Case {
    const char* text;
    std::vector<std::string> rows;  // "name=value"
  };
  const Case cases[] = {
      {"0|CTP;1|SIM;", {"0=CTP", "1=SIM"}},  // a trailing ';' changes nothing
      {"0|CTP;1|SIM", {"0=CTP", "1=SIM"}},
      {"0|CTP;9|RISKCTRL;8|a|b;", {"0=CTP"}},
      {"7|RISK;|blank; |x", {}},
      {" 0|CTP ; ;\t1|SIM\n", {"0=CTP", "1=SIM"}},
      // A blank separates items: the name is cut at it and the rest is no item.
      {"5|Big Name;6|ok", {"5=Big", "6=ok"}},
      {"\"5|Big Name\";6|ok", {"6=ok"}},  // quoted, but then '|' splits at the blank
      {"3|", {"3="}},
      {"", {}},
  };
  auto dm = make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    link_recorder().intface = c.text;
    dm->LoadInterfaceTypes();
    Dataset& types = dm->ds("mdInterfaceType");
    std::vector<std::string> rows;
    for (int r = 0; r < types.record_count(); ++r)
      rows.push_back(types.display_text_at(r, 0) + "=" + types.display_text_at(r, 1));
    EXPECT_EQ(rows, c.rows);
  }
  link_recorder().intface = utf8_to_gbk("0|CTP;10|恒生期货周边;");
  dm->LoadInterfaceTypes();
  EXPECT_EQ(dm->ds("mdInterfaceType").lookup("name", Value("10"), "value"), Value("恒生期货周边"));
}

// Holders of an instrument: 500003 at the first, 500004 (and the board row's removal)
// after the last; nothing for a board instrument.
TEST_F(DataModuleTest, SubscriptionsAreCountedPerInstrument) {
  write_table(folder_, "mdMD", "dat/md.cfg", {{{"InstrumentID", Value("rb2505")}}});
  auto dm = make();
  std::strcpy(dm->MdLoginReq.UserID, "md01");
  std::vector<std::string> removed;
  dm->RemoveBoardInstrument = [&](const std::string& id) { removed.push_back(id); };

  dm->SwitchSubscription("ticket1", "ag2506");  // first holder
  dm->SwitchSubscription("ticket2", "ag2506");  // second: nothing
  dm->SwitchSubscription("ticket1", "ag2506");  // unchanged
  EXPECT_EQ(dm->HolderCount("ag2506"), 2);
  dm->SwitchSubscription("ticket1", "cu2507");  // ticket2 still holds ag2506
  dm->SwitchSubscription("ticket2", "rb2505");  // a board instrument: no request
  EXPECT_EQ(dm->HolderCount("rb2505"), 2);
  dm->HoldPositionInstrument("au2508");  // three positions, two instruments
  dm->HoldPositionInstrument("au2508");
  dm->HoldPositionInstrument("cu2507");
  dm->HoldPositionInstrument("rb2505");
  dm->SwitchSubscription("ticket1", "");  // cu2507 still held by a position
  dm->ReleasePositionInstrument("cu2507");
  dm->ReleasePositionInstrument("rb2505");
  dm->SwitchSubscription("ticket2", "");
  dm->ReleasePositionInstrument("au2508");
  dm->ReleasePositionInstrument("au2508");  // released already: nothing
  EXPECT_EQ(subscriptions(), (std::vector<std::string>{
                                 "500003 md01 ag2506 1",
                                 "500003 md01 cu2507 1",
                                 "500004 md01 ag2506 1",
                                 "500003 md01 au2508 1",
                                 "500004 md01 cu2507 1",
                                 "500004 md01 au2508 1",
                             }));
  EXPECT_EQ(removed, (std::vector<std::string>{"ag2506", "cu2507", "au2508"}));
  EXPECT_TRUE(dm->Subscriptions.empty());
  // Request ids are fresh for each request.
  std::vector<uint32_t> rids;
  for (const st_cpack& p : link_recorder().requests) rids.push_back(uint32_t{p.rid});
  EXPECT_EQ(rids, (std::vector<uint32_t>{1001, 1002, 1003, 1004, 1005, 1006}));

  // After a market-data login: the board in its order, then what tickets and positions
  // hold outside it (a new session knows none of the earlier subscriptions).
  dm->SwitchSubscription("ticket1", "zn2509");
  dm->HoldPositionInstrument("al2508");
  dm->SwitchSubscription("ticket2", "IF2506");  // on the board below: asked for once
  link_recorder().requests.clear();
  dm->BoardInstruments = {"rb2505", "IF2506"};
  dm->ResubscribeBoard();
  EXPECT_EQ(subscriptions(),
            (std::vector<std::string>{"500003 md01 rb2505 1", "500003 md01 IF2506 1",
                                      "500003 md01 al2508 1", "500003 md01 zn2509 1"}));
}

TEST_F(DataModuleTest, LibrariesStartOnceStopOnlyWhenStartedAndLogoutOnlyWhenLoggedIn) {
  link_recorder().intface = "0|CTP;";
  {
    auto dm = make();
    dm->StopApis();
    dm->SendServiceLogout();
    EXPECT_TRUE(link_recorder().calls.empty());
    dm->StartApis();
    dm->StartApis();
    EXPECT_EQ(link_recorder().calls, (std::vector<std::string>{"get_intface", "start_mdapi",
                                                               "start_tradeapi", "STGF_Start"}));
    EXPECT_EQ(dm->ds("mdInterfaceType").record_count(), 1);
    link_recorder().calls.clear();
    dm->StopApis();
    EXPECT_EQ(link_recorder().calls,
              (std::vector<std::string>{"stop_mdapi", "STGF_Stop", "stop_tradeapi"}));
  }
  link_recorder().calls.clear();
  options_.investor_id = "服务用户";
  auto dm = make();
  dm->ServiceLoggedIn = true;
  dm->SendServiceLogout();
  ASSERT_EQ(link_recorder().requests.size(), 1u);
  const st_cpack& logout = link_recorder().requests[0];
  EXPECT_EQ(+logout.rt, TID_SvcLogout);
  EXPECT_EQ(+logout.rid, 1001u);
  EXPECT_EQ(gbk_to_utf8(logout.body.sname), "服务用户");
  EXPECT_STREQ(logout.account, "");
}

TEST_F(DataModuleTest, SelectInstrumentTellsTheQuickOrderFormAndMovesThePositions) {
  auto dm = make();
  Dataset& positions = dm->ds("mdPosition");
  for (const char* id : {"ag2506", "RB2505", "rb2510"}) {
    positions.append();
    positions.set_value("InvestorID", Value("8001"));
    positions.set_value("InstrumentID", Value(id));
    positions.set_value("key", Value(std::string(id) + "|8001"));
    positions.post();
  }
  terminal_test::RecordOwner form;
  terminal_test::RecordOwner other;
  dm->RegisterQuickOrder(&form);
  dm->UnregisterQuickOrder(&other);  // not the registered form: stays
  dm->SelectInstrument("rb25");
  EXPECT_EQ(dm->CurrentInstrument, "rb25");
  EXPECT_EQ(positions.as_string("InstrumentID"), "RB2505");
  QCoreApplication::processEvents();
  EXPECT_EQ(form.select_instrument_events, 1);
  EXPECT_EQ(other.select_instrument_events, 0);
  dm->UnregisterQuickOrder(&form);
  dm->SelectInstrument("zz");  // no row: the cursor stays
  QCoreApplication::processEvents();
  EXPECT_EQ(form.select_instrument_events, 1);
  EXPECT_EQ(positions.as_string("InstrumentID"), "RB2505");
}

// A key file gone while sealed passwords wait for it: said so (naming the file), the
// passwords read as empty, and a typed one is refused rather than sealed under a new key
// until the user chooses one.
TEST_F(DataModuleTest, AMissingKeyWithSealedValuesMakesNoNewKeyUntilChosen) {
  {
    auto dm = make();
    Dataset& accounts = dm->ds("mdAccountInfo");
    accounts.append();
    accounts.set_value("accno", Value("1001"));
    ASSERT_TRUE(accounts.set_text(accounts.field_index("password"), "old-pw"));
    accounts.post();
    EXPECT_TRUE(dm->MissingKeyMessage().empty());
  }
  ASSERT_TRUE(folder_.exists("corvane.key"));
  ASSERT_EQ(std::remove(folder_.file("corvane.key").c_str()), 0);

  auto dm = make();
  EXPECT_NE(dm->MissingKeyMessage().find(folder_.file("corvane.key")), std::string::npos)
      << dm->MissingKeyMessage();
  Dataset& accounts = dm->ds("mdAccountInfo");
  ASSERT_TRUE(accounts.locate("accno", Value("1001")));
  EXPECT_EQ(accounts.display_text(accounts.field_index("password")), "");
  accounts.edit();
  std::string error;
  EXPECT_FALSE(accounts.set_text(accounts.field_index("password"), "new-pw", &error));
  EXPECT_NE(error.find("corvane.key"), std::string::npos) << error;
  EXPECT_FALSE(folder_.exists("corvane.key"));

  dm->AllowNewKey();
  EXPECT_TRUE(accounts.set_text(accounts.field_index("password"), "new-pw"));
  accounts.post();
  EXPECT_TRUE(folder_.exists("corvane.key"));
}

// Account and server lists go to the service and the brokers in GBK: a typed text with a
// character GBK cannot hold is refused (a secret's character is not named).
TEST_F(DataModuleTest, AccountAndServerTextsOutsideGbkAreRefused) {
  auto dm = make();
  const struct {
    const char* dataset;
    const char* field;
    const char* named;  // in the error; empty for a secret
  } cases[] = {
      {"mdAccountInfo", "accno", "😀"}, {"mdAccountInfo", "password", ""},
      {"mdAccountInfo2", "auth1", ""}, {"mdServer", "servername", "😀"},
      {"mdServer", "AUTHCODE", ""},    {"mdFutServers", "add1", "😀"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dataset) + "." + c.field);
    Dataset& table = dm->ds(c.dataset);
    table.append();
    std::string error;
    EXPECT_FALSE(table.set_text(table.field_index(c.field), "ab😀c", &error));
    EXPECT_NE(error.find(*c.named ? c.named : "GBK"), std::string::npos) << error;
    if (!*c.named) {
      EXPECT_EQ(error.find("😀"), std::string::npos) << error;
    }
    EXPECT_TRUE(table.set_text(table.field_index(c.field), "中文ok"));
    table.cancel();
  }
}

TEST_F(DataModuleTest, FirstAccountKeyNamesTheFirstFundsRowAndKeepsTheCursor) {
  auto dm = make();
  Dataset& funds = dm->ds("mdTradingAccount");
  EXPECT_EQ(dm->FirstAccountKey(), "|1");
  for (const char* id : {"8002", "8001"}) {
    funds.append();
    funds.set_value("AccountID", Value(id));
    funds.post();
  }
  funds.last();
  EXPECT_EQ(dm->FirstAccountKey(), "8001|1");
  EXPECT_EQ(funds.row(), 1);
}

TEST_F(DataModuleTest, TypedSecretsAreSealedAndTheNewRowDefaultsApply) {
  options_.default_md_fronts = "10.0.0.1:41213,10.0.0.2:41213";
  {
    auto dm = make();
    Dataset& accounts = dm->ds("mdAccountInfo");
    ASSERT_TRUE(accounts.append());
    EXPECT_EQ(accounts.as_int("status"), 0);
    EXPECT_TRUE(accounts.as_bool("selected"));
    EXPECT_TRUE(accounts.as_bool("loginmd"));
    EXPECT_TRUE(accounts.as_bool("start"));
    EXPECT_EQ(accounts.as_int("int0"), 1);
    accounts.set_value("accno", Value("8001"));
    accounts.set_value("str2", Value("张三"));
    std::string error;
    EXPECT_TRUE(accounts.set_text(accounts.field_index("password"), "s3cret-pass", &error));
    EXPECT_FALSE(accounts.set_text(accounts.field_index("password"), std::string(41, 'x'), &error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(accounts.post());
    EXPECT_TRUE(terminal::is_sealed(accounts.as_string("password")));
    EXPECT_NE(accounts.display_text(accounts.field_index("password")), "s3cret-pass");
    EXPECT_EQ(terminal::secret_value(accounts, "password", dm->sealer()), "s3cret-pass");
    EXPECT_EQ(dm->ds("mdAccountName").lookup("accountid", Value("8001"), "accountname"),
              Value("张三"));

    Dataset& links = dm->ds("mdGD");
    ASSERT_TRUE(links.append());
    EXPECT_EQ(links.as_string("accountID"), "8001");  // from the current order account
    EXPECT_EQ(links.as_int("O_canceltime"), 5);
    EXPECT_EQ(links.as_int("int3"), 3);
    EXPECT_EQ(links.as_double("volrate"), 1.0);
    EXPECT_EQ(links.as_string("str0"), "跟双向");
    EXPECT_EQ(links.as_string("str1"), "限价");
    links.cancel();

    Dataset& servers = dm->ds("mdFutServers");
    ASSERT_TRUE(servers.append());
    EXPECT_EQ(servers.as_string("add2"), "10.0.0.1:41213,10.0.0.2:41213");
    servers.cancel();
  }
  const std::string file = folder_.read_file("dat/mdAccountInfo.dat");
  EXPECT_EQ(file.find("s3cret-pass"), std::string::npos);
  EXPECT_NE(file.find("8001"), std::string::npos);
}

TEST_F(DataModuleTest, ServerEntriesKeepTheBrokerIdEncipheredAndDeleteOnlyKnownRows) {
  auto dm = make();
  Dataset& servers = dm->ds("mdFutServers");
  // An entry the service sent: merged into the base.
  servers.append();
  servers.set_value("name", Value("电信"));
  ASSERT_TRUE(servers.set_text(servers.field_index("BrokerID"), "9999"));
  servers.set_value("add1", Value("tcp://1.2.3.4:41205"));
  servers.set_value("auth1", Value("app"));
  servers.post();
  EXPECT_EQ(servers.as_string("BrokerID"), EncryptText("9999", CipherKey()));
  EXPECT_EQ(servers.display_text(servers.field_index("BrokerID")), "9999");
  EXPECT_FALSE(servers.set_text(servers.field_index("BrokerID"), std::string(16, '9')));
  servers.merge_change_log();
  // One added here and never sent.
  servers.append();
  servers.set_value("name", Value("新"));
  servers.post();

  ASSERT_TRUE(servers.remove());  // the new one: nothing sent
  EXPECT_TRUE(link_recorder().requests.empty());
  ASSERT_TRUE(servers.locate("name", Value("电信")));
  ASSERT_TRUE(servers.remove());
  ASSERT_EQ(link_recorder().requests.size(), 1u);
  const st_cpack& del = link_recorder().requests[0];
  EXPECT_EQ(+del.rt, TID_SvcDeleteServer);
  EXPECT_EQ(+del.success, 1);
  EXPECT_EQ(+del.rid, 1001u);
  EXPECT_EQ(gbk_to_utf8(del.body.scusttypes), "电信");
  EXPECT_STREQ(del.body.sbankname2, "9999");
  EXPECT_STREQ(del.body.scert_addr, "tcp://1.2.3.4:41205");
  EXPECT_STREQ(del.body.vsvarstr1, "app");
  EXPECT_TRUE(servers.is_empty());
  EXPECT_EQ(servers.change_count(), 0);  // neither deletion stays in the change log

  // A damaged broker id shows empty and is logged once.
  servers.append();
  servers.set_value("BrokerID", Value("ZZ"));
  servers.post();
  const int logged = dm->ds("mdApplog").record_count();
  EXPECT_EQ(servers.display_text(servers.field_index("BrokerID")), "");
  EXPECT_EQ(servers.display_text(servers.field_index("BrokerID")), "");
  EXPECT_EQ(dm->ds("mdApplog").record_count(), logged + 1);
}

TEST_F(DataModuleTest, OrdersSortByDateThenTimeAndLogsByArrival) {
  auto dm = make();
  Dataset& orders = dm->ds("mdOrder");
  const std::pair<const char*, const char*> placed[] = {
      {"20250101", "21:05:00"}, {"20250102", "00:30:00"}, {"20250101", "23:59:00"}};
  for (const auto& [date, time] : placed) {
    orders.append();
    orders.set_value("InsertDate", Value(date));
    orders.set_value("InsertTime", Value(time));
    orders.post();
  }
  EXPECT_EQ(column(orders, "InsertTime"),
            (std::vector<std::string>{"00:30:00", "23:59:00", "21:05:00"}));
  Dataset& log = dm->ds("mdApplog");
  for (const char* text : {"first", "second", "third"}) dm->AppLog(kLogLevelInfo, text);
  EXPECT_EQ(column(log, "logstr"), (std::vector<std::string>{"third", "second", "first"}));
}

TEST(StatusTextQueue, DropsAndCountsWhatFindsItFull) {
  StatusTextQueue queue(2);
  EXPECT_TRUE(queue.Push("a"));
  EXPECT_TRUE(queue.Push("b"));
  EXPECT_FALSE(queue.Push("c"));
  EXPECT_EQ(queue.Dropped(), 1u);
  std::string text;
  ASSERT_TRUE(queue.Pop(&text));
  EXPECT_EQ(text, "a");
  EXPECT_TRUE(queue.Push("d"));
  ASSERT_TRUE(queue.Pop(&text));
  ASSERT_TRUE(queue.Pop(&text));
  EXPECT_EQ(text, "d");
  EXPECT_FALSE(queue.Pop(&text));
}

}  // namespace
