// Start-up, the program block and the shutdown over test-built Tradehub.so and
// Followcore.so that journal every call and their unloading (journal_*.cpp), and the
// start-ups that must be refused.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "common/platform.h"
#include "terminal/app/program_block.h"
#include "terminal/app/terminal_units.h"
#include "terminal/bridge/fut_rsp_manager.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/record_owner.h"
#include "tests/terminal/support/recording_prompts.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace {

using corvane::test::ProgramFolder;
using terminal_test::RecordingPrompts;
using terminal_test::RecordOwner;
using Journal = std::vector<std::string>;

// Splits the whole text of journal.txt into lines. A newline at the end adds no empty element and
// an empty text gives an empty Journal, so the tests can compare the result with an exact list,
// order included.
Journal startup_journal_of(const ProgramFolder& folder) {
  Journal lines;
  std::istringstream in(folder.read_file("journal.txt"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The parts a run needs, scripted as the real ones behave: the dispatcher and the login
// dialog are bridge listeners (the dispatcher first); the dialog starts the libraries
// once, then sends 1001 for each user of its script until an answer is good; the
// dispatcher's view of that answer decides whether the service is logged in.
class ScriptedParts : public ProgramParts {
 public:
  // Keeps a reference to units, so the units must outlive the parts. The users are taken by value
  // and moved in; an empty list scripts a user who cancels at once.
  ScriptedParts(TerminalUnits& units, std::vector<std::string> users)
      : units_(units), users_(std::move(users)) {}

  void SetApplicationTitle(const std::string& text) override { title = text; }
  void CreateDataModule() override { steps.push_back("data module"); }
  // Must run before the login dialog and the logout: service_logged_in() reads dispatcher_ without
  // a null check. FreeForms() ends its life.
  void CreateDispatcher() override {
    steps.push_back("dispatcher");
    dispatcher_ = std::make_unique<RecordOwner>(std::vector<uint32_t>{}, &units_.bridge());
  }
  // Returns true at the first answer the dispatcher saw as good. With no users the loop body never
  // runs, so the libraries are not started and the result is a cancel.
  bool RunLoginDialog() override {
    steps.push_back("login dialog");
    RecordOwner dialog({TID_SvcLogin}, &units_.bridge());
    for (const std::string& user : users_) {
      // Called on every try but effective on the first, so {"refused", "trader"} gives two login
      // requests and one set of start calls.
      StartApisOnce();
      st_cpack request = terminal_test::make_record(TID_SvcLogin, units_.request_id().Next());
      copy_field(request.body.sname, user.c_str());
      units_.link().Fut_Request(&request);
      // Counted afresh for each try, so the answer to an earlier user cannot end this wait: for
      // the second user one record is already there and the wait needs a second. The count is read
      // after the request went out, which relies on the answer arriving through the event loop and
      // not inside Fut_Request.
      const size_t before = dialog.records.size();
      EXPECT_TRUE(
          terminal_test::process_events_until([&] { return dialog.records.size() > before; }));
      // The wait above proves just that some answer came. Whether it was good is read from the
      // dispatcher's records, so the dispatcher must have received the answer by the time the
      // dialog has it.
      if (service_logged_in()) return true;
    }
    return false;  // the user gave up: cancel
  }
  void RunMainWindow() override { steps.push_back("main window"); }
  void SendServiceLogout() override {
    // After a cancel or a refused login there is no session to end, so no 1000 request may appear
    // in the journal.
    if (!service_logged_in()) return;
    st_cpack logout = terminal_test::make_record(TID_SvcLogout, units_.request_id().Next());
    units_.link().Fut_Request(&logout);
  }
  void StopApis() override {
    // Depends on the libraries having been started, not on the login being good: a refused user
    // still leaves running libraries that have to be stopped.
    if (!started_) return;
    // This order is what kStopApisJournal expects. It is not the start order reversed: Followcore
    // starts last but stops between the two Tradehub calls, while the trade side is still running.
    units_.link().stop_mdapi();
    units_.link().STGF_Stop();
    units_.link().stop_tradeapi();
  }
  void FreeForms() override {
    steps.push_back("free forms");
    // The dispatcher was built on the bridge of the units, so it goes here, before RunProgram
    // reaches units.Finalise().
    dispatcher_.reset();
  }

  // Steps that call no library are noted here. The logout and the stop add nothing to it, because
  // their calls show in the journal.
  std::vector<std::string> steps;
  std::string title;

 private:
  void StartApisOnce() {
    if (started_) return;
    started_ = true;
    // One character more than the text limit, and all zero, so a text of full length still ends in
    // a zero.
    char identities[kIntfaceTextMax + 1] = {};
    units_.link().get_intface(identities);
    units_.link().start_mdapi();
    units_.link().start_tradeapi();
    units_.link().STGF_Start();
  }
  // Looks through all the records received so far. A refused answer carries a non-zero error_id
  // and is passed over; one good login makes the result true from then on, whatever follows it.
  bool service_logged_in() const {
    for (const st_cpack& record : dispatcher_->records)
      if (record.rt == TID_SvcLogin && record.error_id == 0) return true;
    return false;
  }

  TerminalUnits& units_;
  std::vector<std::string> users_;
  std::unique_ptr<RecordOwner> dispatcher_;
  bool started_ = false;
};

// Gives each test its own program folder holding both test libraries under their real names, with
// the folder entered before any units are built.
class StartupTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_.link_test_library("termtest_tradehub.so", "Tradehub.so");
    folder_.link_test_library("termtest_followcore.so", "Followcore.so");
    folder_.enter();
    platform::reset_module_dir();
  }

  // Runs the whole program as Corvane's main does, with the scripted parts.
  std::vector<std::string> RunProgram(std::vector<std::string> users) {
    // Locals are destroyed in reverse order: the parts go first, then the units they refer to,
    // then the prompts.
    RecordingPrompts prompts;
    TerminalUnits units(folder_.path());
    // A function that returns a value cannot use the ASSERT macros, so a failure here is recorded
    // and the run goes on.
    EXPECT_TRUE(units.Initialise(prompts));
    ScriptedParts parts(units, std::move(users));
    // A cancelled, a refused and a good login must all end with 0; the callers tell them apart by
    // the steps and the journal.
    EXPECT_EQ(RunProgramBlock(parts, units.options(), units.config_path(), prompts), 0);
    units.Finalise();
    // Released: nothing can be called any more (the code stays mapped until exit, when
    // the libraries unload, Followcore.so first: CorvaneProgramTest sees that).
    EXPECT_FALSE(units.fut_api_loaded() || units.followcore_loaded());
    EXPECT_FALSE(units.link().tradehub_complete() || units.link().followcore_complete());
    // Neither a refused login nor a cancel may raise a message of its own.
    EXPECT_TRUE(prompts.shown.empty());
    return parts.steps;
  }

  ProgramFolder folder_;
};

// What Initialise alone leaves behind: both libraries are loaded before either gets its response
// callback, Tradehub first each time.
const Journal kStartJournal = {"Tradehub loaded", "Followcore loaded", "Tradehub RegOnResponse",
                               "Followcore STGF_RegOnResponse"};
const Journal kStartApisJournal = {"Tradehub get_intface", "Tradehub start_mdapi",
                                   "Tradehub start_tradeapi", "Followcore STGF_Start"};
const Journal kStopApisJournal = {"Tradehub stop_mdapi", "Followcore STGF_Stop",
                                  "Tradehub stop_tradeapi"};

// Chains the expected pieces in call order. As the whole journal is compared with the result, an
// extra, missing or misplaced call fails the test.
Journal joined(std::initializer_list<Journal> parts) {
  Journal all;
  for (const Journal& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The empty script makes the dialog return false before any start call, so the main window is
// skipped and the journal ends with the two registrations. The options are saved all the same.
TEST_F(StartupTest, CancelledLoginSavesOptionsSendsNothingStopsNothing) {
  const auto steps = RunProgram({});
  EXPECT_EQ(steps,
            (std::vector<std::string>{"data module", "dispatcher", "login dialog", "free forms"}));
  EXPECT_EQ(startup_journal_of(folder_), joined({kStartJournal}));
  const std::string config = folder_.read_file("config.ini");
  // The newline belongs to the pattern: without it a value such as 10 would match too.
  EXPECT_NE(config.find("DEFAULTSIZE=1\n"), std::string::npos) << config;
  EXPECT_NE(config.find("APPVer=1\n"), std::string::npos) << config;
  EXPECT_TRUE(folder_.exists("log"));
}

// The first user is refused, the second accepted. The journal must show the start calls once, two
// 1001 requests, then one 1000 before the first stop call.
TEST_F(StartupTest, GoodLoginStartsOnceLogsOutAndStopsInOrder) {
  const auto steps = RunProgram({"refused", "trader"});
  EXPECT_EQ(steps, (std::vector<std::string>{"data module", "dispatcher", "login dialog",
                                             "main window", "free forms"}));
  EXPECT_EQ(startup_journal_of(folder_), joined({kStartJournal,
                                         kStartApisJournal,
                                         {"Tradehub Fut_Request 1001", "Tradehub Fut_Request 1001",
                                          "Tradehub Fut_Request 1000"},
                                         kStopApisJournal}));
}

// The script runs out after one refusal: started_ is true but no good answer exists, so the stop
// calls appear without a 1000 request.
TEST_F(StartupTest, RefusedLoginSendsNoLogoutButStopsWhatItStarted) {
  RunProgram({"refused"});
  EXPECT_EQ(
      startup_journal_of(folder_),
      joined({kStartJournal, kStartApisJournal, {"Tradehub Fut_Request 1001"}, kStopApisJournal}));
}

TEST_F(StartupTest, SecondBindingDoesNothing) {
  LibraryLink link;
  LibraryBinding binding = make_fut_api_binding();
  EXPECT_EQ(binding.Bind(folder_.path(), &link, nullptr), LibraryBinding::Result::kBound);
  // Kept to show that the second Bind leaves the entries of the link as they were.
  const FutRequestFn request = link.Fut_Request;
  EXPECT_TRUE(link.tradehub_complete());
  // Each binding fills its own half of the link, so binding Tradehub must not make the Followcore
  // half look complete.
  EXPECT_FALSE(link.followcore_complete());
  EXPECT_EQ(binding.Bind(folder_.path(), &link, nullptr), LibraryBinding::Result::kAlreadyBound);
  EXPECT_EQ(link.Fut_Request, request);
  binding.Release();
  EXPECT_FALSE(binding.Loaded());
  EXPECT_FALSE(link.Fut_Request || link.get_intface);
  EXPECT_EQ(startup_journal_of(folder_), Journal{"Tradehub loaded"});  // loaded once
}

TEST_F(StartupTest, OptionsThatCannotBeSavedAreReportedAndTheShutdownGoesOn) {
  RecordingPrompts prompts;
  TerminalUnits units(folder_.path());
  ASSERT_TRUE(units.Initialise(prompts));
  ScriptedParts parts(units, {});
  // The parent folders do not exist, so no file can be created at this path. It replaces
  // units.config_path() in the call below.
  const std::string unwritable = folder_.file("no/such/folder/config.ini");
  EXPECT_EQ(RunProgramBlock(parts, units.options(), unwritable, prompts), 0);
  // The last step still ran, so the failed save did not cut the shutdown short; the one message
  // must name the path.
  EXPECT_EQ(parts.steps.back(), "free forms");
  EXPECT_EQ(parts.title, kApplicationTitle);
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].kind, "error");
  EXPECT_NE(prompts.shown[0].text.toStdString().find(unwritable), std::string::npos);
}

// One start-up that must fail: what is put in the folder, the message expected and how far the
// loading got.
struct RefusedCase {
  const char* name;
  const char* tradehub;    // test library linked as Tradehub.so, or null
  const char* followcore;  // test library linked as Followcore.so, or null
  bool bad_field_table;
  const char* title;
  const char* text;  // a part of the message
  // The calls made before the refusal; empty when no library was loaded.
  Journal journal;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusedCase. Failures then show the case's name instead of its raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedStartupTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedStartupTest, NamesTheCauseAndLoadsNothingForGood) {
  const RefusedCase& c = GetParam();
  ProgramFolder folder;
  if (c.tradehub) folder.link_test_library(c.tradehub, "Tradehub.so");
  if (c.followcore) folder.link_test_library(c.followcore, "Followcore.so");
  folder.enter();

  // A copy, so the changed size in the wrong-table case does not reach the shared table or the
  // other cases.
  std::vector<CpackField> table(cpack_field_table().begin(), cpack_field_table().end());
  if (c.bad_field_table) table[3].size += 1;
  // Declared outside the block below, so the messages can be checked after the units are gone.
  RecordingPrompts prompts;
  {
    TerminalUnits units(folder.path());
    EXPECT_FALSE(units.Initialise(prompts, table));
    EXPECT_EQ(TFutRspManager::Instance(), nullptr);  // no bridge registered with anything
  }
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].kind, "error");
  EXPECT_EQ(prompts.shown[0].title.toStdString(), c.title);
  EXPECT_NE(prompts.shown[0].text.toStdString().find(c.text), std::string::npos)
      << prompts.shown[0].text.toStdString();
  EXPECT_EQ(startup_journal_of(folder), c.journal);
}

// The journals pin the order of the checks. A wrong field table is refused before any library
// loads, though both are present; a missing Tradehub stops the start before Followcore is tried; a
// missing export is found after Tradehub loaded and before Followcore does.
INSTANTIATE_TEST_SUITE_P(Causes, RefusedStartupTest,
                         testing::Values(RefusedCase{"NoTradehub",
                                                     nullptr,
                                                     "termtest_followcore.so",
                                                     false,
                                                     "Assertion failure",
                                                     "Tradehub.so cannot be loaded",
                                                     {}},
                                         RefusedCase{"NoFollowcore",
                                                     "termtest_tradehub.so",
                                                     nullptr,
                                                     false,
                                                     "Assertion failure",
                                                     "Followcore.so cannot be loaded",
                                                     {"Tradehub loaded"}},
                                         RefusedCase{"MissingExport",
                                                     "termtest_tradehub_noexport.so",
                                                     "termtest_followcore.so",
                                                     false,
                                                     "Assertion failure",
                                                     "Tradehub.so has no export get_intface",
                                                     {"Tradehub loaded"}},
                                         RefusedCase{"WrongFieldTable",
                                                     "termtest_tradehub.so",
                                                     "termtest_followcore.so",
                                                     true,
                                                     "Corvane",
                                                     kCpackLayoutError,
                                                     {}}),
                         [](const testing::TestParamInfo<RefusedCase>& info) {
                           // GoogleTest accepts letters, digits and underscores in these names and
                           // needs them to be unique, so a new case must follow that.
                           return info.param.name;
                         });

}  // namespace
