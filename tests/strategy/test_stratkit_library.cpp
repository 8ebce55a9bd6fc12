// Stratkit.so itself: its exported classes are reachable through the library (not only
// through the objects the other tests link), and a series made through the exported
// constructor round-trips its file.
#include <gtest/gtest.h>

#include <string>

#include "strategy/kdata.h"
#include "strategy/md_center.h"
#include "tests/strategy/strategy_fixture.h"
#include "tests/support/program_folder.h"

namespace {

TEST(StratkitLibrary, ExportedKDataRoundTripsItsFile) {
  corvane::test::ProgramFolder folder;
  folder.enter();  // before the library first asks for its program folder

  {
    KData series("IF2503", 1);
    EXPECT_EQ(series.GetKType(), 1);
    EXPECT_STREQ(series.GetInstrument(), "IF2503");
    for (int t : {2359, 0, 901}) {
      st_kdata bar = strategy_test::Bar(20250103, t, static_cast<float>(t) + 0.5f, t, 7);
      series.Add(bar);
    }
    series.SaveToFile();
  }
  ASSERT_EQ(folder.read_file("kdata/IF2503.lc1").size(), 3 * 32u);

  KData reloaded("IF2503", 1);
  ASSERT_EQ(reloaded.GetSize(), 3);
  const int oldest_first[] = {2359, 0, 901};
  for (int i = 0; i < 3; ++i) {
    st_kdata bar;
    ASSERT_TRUE(reloaded.GetAt(2 - i, &bar));
    EXPECT_EQ(bar.time, oldest_first[i]);
    EXPECT_EQ(bar.close, static_cast<float>(oldest_first[i]) + 0.5f);
    EXPECT_EQ(bar.volume, oldest_first[i]);
  }
  // The registry of the library hands out series of the same files.
  EXPECT_EQ(Get_mdcenter()->GetKData("IF2503", 1)->GetSize(), 3);
}

}  // namespace
