// What a start found wrong in the data files reaches the user before the login: damaged
// files in one box, each problem a paragraph of its own, and a lost key file as a
// question whose answer decides whether a new key may be made.
#include <gtest/gtest.h>

#include <QStringList>
#include <cstdio>
#include <memory>

#include "terminal/app/start_problems.h"
#include "terminal/data/data_module.h"
#include "terminal/data/ini_options.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/recording_link.h"
#include "tests/terminal/support/recording_prompts.h"

namespace {

using terminal::Dataset;
using terminal::Value;

// make_data_module() may be called more than once in a test; each module then opens the same
// folder in the state the test has brought it to.
class StartProblemsTest : public ::testing::Test {
 protected:
  std::unique_ptr<TdmData> make_data_module() {
    return std::make_unique<TdmData>(folder_.path(), link_, options_);
  }

  corvane::test::ProgramFolder folder_;
  LibraryLink link_ = terminal_test::recording_link();
  TIniOptions options_;
  terminal_test::RecordingPrompts prompts_;
};

TEST_F(StartProblemsTest, DamagedFilesShareOneBoxEachProblemItsOwnParagraph) {
  // The damaged files must exist before the module is made, because its problems are already
  // listed right after construction.
  folder_.write_file("dat/mdAccountInfo2.dat", "not a table of this program");
  folder_.write_file("dat/mdgd.dat", "not a table of this program");
  auto data = make_data_module();
  ASSERT_EQ(data->LoadProblems().size(), 2u);

  TellStartProblems(*data, prompts_);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].kind, "warning");
  EXPECT_EQ(prompts_.shown[0].title, QStringLiteral("数据文件"));
  const QStringList paragraphs = prompts_.shown[0].text.split(QStringLiteral("\n\n"));
  ASSERT_EQ(paragraphs.size(), 2) << prompts_.shown[0].text.toStdString();
  // The paragraphs keep the order and the exact wording of LoadProblems(); the box adds only the
  // blank line between them.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(paragraphs[static_cast<int>(i)].toStdString(), data->LoadProblems()[i]);
  }
}

// yes is the answer given to the question, and new_password_taken is what set_text() must then
// return for a password.
struct LostKeyAnswer {
  bool yes;
  bool new_password_taken;
};

// A class of its own carries the parameter, so the plain tests of the base fixture run without
// one.
class StartProblemsLostKeyTest : public StartProblemsTest,
                                 public ::testing::WithParamInterface<LostKeyAnswer> {};

TEST_P(StartProblemsLostKeyTest, TheAnswerDecidesWhetherANewKeyIsMade) {
  {
    // The first module lives only in this block, so it is gone before the key file is removed and
    // the folder opened again.
    auto first = make_data_module();
    Dataset& accounts = first->ds("mdAccountInfo");
    accounts.append();
    accounts.set_value("accno", Value("000201"));
    // While the key exists a password is accepted, so a refusal further down comes from the lost
    // key.
    ASSERT_TRUE(accounts.set_text(accounts.field_index("password"), "old-pw"));
    accounts.post();
  }
  // std::remove returns 0 only if it deleted the file, so this also proves that the first module
  // had made a key.
  ASSERT_EQ(std::remove(folder_.file("corvane.key").c_str()), 0);
  auto data = make_data_module();
  prompts_.answers = {GetParam().yes};

  TellStartProblems(*data, prompts_);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].kind, "question");
  EXPECT_EQ(prompts_.shown[0].title, QStringLiteral("密钥文件"));
  Dataset& accounts = data->ds("mdAccountInfo");
  // The account itself is still found after the key is lost; only the password depends on the
  // answer.
  ASSERT_TRUE(accounts.locate("accno", Value("000201")));
  accounts.edit();
  EXPECT_EQ(accounts.set_text(accounts.field_index("password"), "new-pw"),
            GetParam().new_password_taken);
  // The edit is dropped, since only the return value of set_text() matters here.
  accounts.cancel();
}

INSTANTIATE_TEST_SUITE_P(Answers, StartProblemsLostKeyTest,
                         ::testing::Values(LostKeyAnswer{true, true}, LostKeyAnswer{false, false}),
                         [](const ::testing::TestParamInfo<LostKeyAnswer>& info) {
                           // The returned string becomes the end of the test's name, so a failure
                           // tells which answer was given.
                           return std::string(info.param.yes ? "Yes" : "No");
                         });

}  // namespace
