// The contract map editor: GBK with CR LF read and written byte for byte, saved on close
// without a change, a missing file (and folder) created, a line GBK cannot hold refused
// with its number and the file left as it was.
#include <gtest/gtest.h>

#include <QAction>
#include <QPlainTextEdit>
#include <string>

#include "common/gbk.h"
#include "terminal/copytrading/contract_pair_controller.h"
#include "terminal/copytrading/contract_pair_view.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/recording_prompts.h"

namespace {

using corvane::test::ProgramFolder;
using terminal::ContractPairController;
using terminal::ContractPairView;

constexpr const char* kFile = "dat/contractpair.dat";

class ContractPairTest : public ::testing::Test {
 protected:
  std::string path() const { return folder_.file(kFile); }

  ProgramFolder folder_;
  terminal_test::RecordingPrompts prompts_;
};

TEST_F(ContractPairTest, ReadsAndWritesGbkLinesByteForByte) {
  const std::string bytes =
      utf8_to_gbk("rb2701=rb2705\r\nHSI1601=HSIF6\r\n# 样本=下单\r\n  ag =x\r\n");
  folder_.write_file(kFile, bytes);
  ContractPairController pairs(path());
  const std::optional<QString> text = pairs.Load();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, QStringLiteral("rb2701=rb2705\nHSI1601=HSIF6\n# 样本=下单\n  ag =x"));
  ASSERT_TRUE(pairs.Save(*text));
  EXPECT_EQ(folder_.read_file(kFile), bytes);

  // Any line break ends a line; each is written with CR LF, none added for a final break.
  folder_.write_file(kFile, "a=b\nc=d\re=f\r\n\r\ng=h");
  EXPECT_EQ(*pairs.Load(), QStringLiteral("a=b\nc=d\ne=f\n\ng=h"));
  ASSERT_TRUE(pairs.Save(QStringLiteral("a=b\nc=d\n")));
  EXPECT_EQ(folder_.read_file(kFile), "a=b\r\nc=d\r\n");
  ASSERT_TRUE(pairs.Save(QString()));
  EXPECT_EQ(folder_.read_file(kFile), "");
}

TEST_F(ContractPairTest, ACharacterGbkCannotHoldIsRefusedWithItsLine) {
  folder_.write_file(kFile, "a=b\r\n");
  ContractPairController pairs(path());
  std::string error;
  EXPECT_FALSE(pairs.Save(QStringLiteral("rb=rb\n铜=cu\nx=\U0001F600"), &error));
  EXPECT_NE(error.find("第3行"), std::string::npos) << error;
  EXPECT_EQ(folder_.read_file(kFile), "a=b\r\n");
  EXPECT_EQ(folder_.list("dat"), (std::vector<std::string>{"contractpair.dat"}));
}

TEST_F(ContractPairTest, ViewLoadsAtCreationAndSavesOnCloseAndOnSave) {
  const std::string bytes = utf8_to_gbk("铜2701=cu2705\r\n");
  folder_.write_file(kFile, bytes);
  {
    ContractPairView view(prompts_, nullptr, path());
    EXPECT_EQ(view.editor()->toPlainText(), QStringLiteral("铜2701=cu2705"));
    folder_.write_file(kFile, "changed elsewhere\r\n");
  }
  // Closed without a change: the editor's lines are written all the same.
  EXPECT_EQ(folder_.read_file(kFile), bytes);

  {
    ContractPairView view(prompts_, nullptr, path());
    view.editor()->setPlainText(QStringLiteral("rb2701=rb2705\nbad=\U0001F600"));
    view.export_action()->trigger();
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_TRUE(prompts_.shown[0].text.contains(QStringLiteral("第2行")));
    EXPECT_EQ(folder_.read_file(kFile), bytes);
    view.editor()->setPlainText(QStringLiteral("rb2701=rb2705"));
    view.export_action()->trigger();
    EXPECT_EQ(folder_.read_file(kFile), "rb2701=rb2705\r\n");
  }
}

TEST_F(ContractPairTest, AMissingFileIsCreatedOnClose) {
  const std::string missing = folder_.file("other/dat/contractpair.dat");
  {
    ContractPairView view(prompts_, nullptr, missing);
    EXPECT_TRUE(view.editor()->toPlainText().isEmpty());
    view.editor()->setPlainText(QStringLiteral("IF2701=IF2702"));
  }
  EXPECT_EQ(folder_.read_file("other/dat/contractpair.dat"), "IF2701=IF2702\r\n");
  EXPECT_TRUE(prompts_.shown.empty());
}

}  // namespace
