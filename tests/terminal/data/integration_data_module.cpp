// The data module over the real Tradehub.so: the adapter list of a program folder with
// BA_CTP.so and two test adapters (one holding RISK, one with a blank in its name), and
// the libraries started once and stopped through the module.
#include <gtest/gtest.h>

#include "common/platform.h"
#include "terminal/app/terminal_units.h"
#include "terminal/data/data_module.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/recording_prompts.h"

namespace {

using corvane::test::ProgramFolder;

TEST(DataModuleLibraries, InterfaceTypesComeFromTheAdaptersOfTheProgramFolder) {
  ProgramFolder folder;
  for (const char* lib :
       {"Tradehub.so", "Followcore.so", "BA_CTP.so", "thosttraderapi.so", "thostmduserapi.so"})
    folder.link(lib);
  folder.link_test_library("termtest_adapter_risk.so", "BA_RISKM.so");
  folder.link_test_library("termtest_adapter_blank.so", "BA_BLANK.so");
  // No account-service broker: the gateway's service thread finds no login and waits.
  folder.write_file("config.ini", "[MQ]\nHOST=127.0.0.1\nPORT=1\n");
  folder.enter();
  platform::reset_module_dir();

  terminal_test::RecordingPrompts prompts;
  TerminalUnits units(folder.path());
  ASSERT_TRUE(units.Initialise(prompts));
  {
    TdmData dm(folder.path(), units.link(), units.options());
    dm.StartApis();
    terminal::Dataset& types = dm.ds("mdInterfaceType");
    std::vector<std::string> rows;
    for (int r = 0; r < types.record_count(); ++r)
      rows.push_back(types.display_text_at(r, 0) + "=" + types.display_text_at(r, 1));
    // Ids in the gateway's order; the blank cuts "two words" to its first word.
    ASSERT_EQ(rows.size(), 2u) << testing::PrintToString(rows);
    EXPECT_EQ(rows[0], "BLANK=two");
    EXPECT_EQ(rows[1].substr(0, 4), "CTP=");
    dm.StopApis();
  }
  EXPECT_TRUE(folder.exists("dat/mdInterfaceType.dat"));
  units.Finalise();
  EXPECT_TRUE(prompts.shown.empty());
}

}  // namespace
