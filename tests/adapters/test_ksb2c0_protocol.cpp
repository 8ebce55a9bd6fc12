// The Kingstar B2C request texts, byte for byte, and the reading of replies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adapters/ksb2c0/b2c_protocol.h"
#include "common/gbk.h"

namespace {

const b2c::LoginHead kHead{"00163E0A1B2C", "8001", "pw9"};

TEST(B2cRequestTexts, EveryFunctionByteForByte) {
  b2c::OrderInsertText order;
  order.exchange = "A";
  order.instrument = "cu2501";
  order.direction = '0';
  order.offset = '2';
  order.hedge = '0';
  order.volume = 3;
  order.price = 71230.5;
  order.client_id = "C01";
  order.broker_id = "B9";
  order.price_type = '0';
  order.stop_price = 0;
  order.order_ref = "12";
  order.request_id = 7001;
  struct Case {
    const char* what;
    std::string text;
    const char* expected;
  } cases[] = {
      {"login 6011", b2c::login_text("00163E0A1B2C", "8001", "pw9", "10.0.0.7"),
       "R|00163E0A1B2C| |6011| |other#C#|8001|pw9|10.0.0.7|1|1| | |1.6.2011.725| | | | | | | | "
       "| |13256| "},
      {"logout 6061", b2c::logout_text(kHead), "R|00163E0A1B2C| |6061||other#C#|8001|pw9| ||"},
      {"order 6021", b2c::order_insert_text(kHead, order),
       "R|00163E0A1B2C| |6021||other#C#|8001|pw9|A|cu2501|0|2|0|3|71230.500|C01|B9|0|0|0.00|12| "
       "|7001|"},
      {"cancel 6022", b2c::cancel_text(kHead, 345, "X1", "Y2"),
       "R|00163E0A1B2C| |6022||other#C#|8001|pw9| | | | | | | |345| | |X1|Y2|"},
      {"max volume 6068", b2c::max_volume_text(kHead, "rb2505", '1', '1'),
       "R|00163E0A1B2C| |6068||other#C#|8001|pw9|rb2505| |1|1| | |"},
      {"fetch", b2c::fetch_text(kHead), "R|00163E0A1B2C| |0||other#C#|8001|pw9|"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;
}

TEST(B2cRequestTexts, LogMasksThePasswordByValue) {
  EXPECT_EQ(b2c::masked_request(b2c::fetch_text(kHead), "pw9"),
            "R|00163E0A1B2C| |0||other#C#|8001|******|");
  EXPECT_EQ(b2c::masked_request(b2c::login_text("ST", "8001", "secret", "1.2.3.4"), "secret")
                .find("secret"),
            std::string::npos);
  // Wherever it stands, and only whole items: a text that merely contains it stays.
  EXPECT_EQ(b2c::masked_request("R|ST| |0|pw|x|pw|pwx|", "pw"), "R|ST| |0|******|x|******|pwx|");
  EXPECT_EQ(b2c::masked_request("R|ST| |0", ""), "R|ST| |0");  // no secret: nothing to mask
}

TEST(B2cRequestTexts, SeparatorInASecretIsFound) {
  EXPECT_TRUE(b2c::holds_separator("se|cretXYZ"));
  EXPECT_TRUE(b2c::holds_separator("|"));
  EXPECT_FALSE(b2c::holds_separator("secret"));
}

TEST(B2cReplies, OnlyYIsSuccessAndNIsAlwaysAnError) {
  const std::string long_text(120, 'e');
  struct Case {
    const char* reply;
    int result;
    int error_id;
    std::string text;
  } cases[] = {
      {"A|B|C|Y|3|", 3, 0, ""},
      {"A|B|C|Y|3|x|y|", 3, 0, ""},
      {"A|B|C|Y| 12|", 12, 0, ""},
      // A success whose result is no count: -1, for the caller to refuse.
      {"A|B|C|Y|-1|", -1, 0, ""},
      {"A|B|C|Y|abc|", -1, 0, ""},
      {"A|B|C|Y|99999999999|", -1, 0, ""},
      {"A|B|C|N|-10|资金不足|", 0, -10, "资金不足"},
      {"A|B|C|N|-10|", 0, -10, " "},  // a missing item reads as one blank
      // A refusal is an error whatever its code says.
      {"A|B|C|N|0|拒绝|", 0, b2c::kRefusalWithoutCode, "拒绝"},
      {"A|B|C|N|abc|拒绝|", 0, b2c::kRefusalWithoutCode, "拒绝"},
      {"A|B|C|N| |", 0, b2c::kRefusalWithoutCode, " "},
      // Neither "Y" nor "N": damaged, never a success.
      {"||||", 0, b2c::kMalformedReply, "-8005-recv text error![||||]"},
      {"A|B|C|y|3|", 0, b2c::kMalformedReply, "-8005-recv text error![A|B|C|y|3|]"},
      {"A|B|C|YES|3|", 0, b2c::kMalformedReply, "-8005-recv text error![A|B|C|YES|3|]"},
      {"A|B|C|Nope|3|", 0, b2c::kMalformedReply, "-8005-recv text error![A|B|C|Nope|3|]"},
      {"A|B|C|", 0, b2c::kMalformedReply, "-8005-recv text error![A|B|C|]"},
      {"", 0, b2c::kMalformedReply, "-8005-recv text error![]"},
  };
  for (const auto& c : cases) {
    b2c::AnswerStatus status;
    EXPECT_EQ(b2c::read_reply(utf8_to_gbk(c.reply).c_str(), status), c.result) << c.reply;
    EXPECT_EQ(status.error_id, c.error_id) << c.reply;
    EXPECT_EQ(gbk_to_utf8(status.text), c.text) << c.reply;
  }
  // A long refusal text is cut to the status width.
  b2c::AnswerStatus status;
  b2c::read_reply(("A|B|C|N|-3|" + long_text + "|").c_str(), status);
  EXPECT_EQ(status.text.size(), b2c::kStatusTextMax);
}

TEST(B2cReplies, FetchedRecordOrNot) {
  struct Case {
    const char* reply;
    bool record;
    int error_id;
  } cases[] = {
      {"A|ST|0|B|8001|17|m2505|", true, 0},
      {"A|ST|0| Nline of a statement|", true, 0},  // the back end's blank keeps it a record
      {"A|ST|0|N|1101|没有更多记录|", false, 1101},
      {"A|ST|0|N|0|x|", false, b2c::kRefusalWithoutCode},
      {"A|ST|6019|Y|3|", false, b2c::kMalformedReply},  // a head, no record
      {"garbage", false, b2c::kMalformedReply},
      {"", false, b2c::kMalformedReply},
  };
  for (const auto& c : cases) {
    b2c::AnswerStatus status;
    EXPECT_EQ(b2c::read_record(utf8_to_gbk(c.reply).c_str(), status), c.record) << c.reply;
    EXPECT_EQ(status.error_id, c.error_id) << c.reply;
  }
}

TEST(B2cReplies, ItemReaderMarksTheFirstDamagedItem) {
  b2c::ItemReader items("A|ST|0|12|abc|1e400|  |7|");
  EXPECT_EQ(items.Int(3), 12);
  EXPECT_FALSE(items.Damaged());
  EXPECT_EQ(items.OptionalInt(6), 0);  // blank: no value
  EXPECT_EQ(items.OptionalNumber(6), 0);
  EXPECT_FALSE(items.Damaged());
  EXPECT_EQ(items.Int(4), 0);
  EXPECT_TRUE(items.Damaged());
  EXPECT_EQ(items.Number(5), 0);
  EXPECT_EQ(items.Damage(), "item 4 [abc]");  // the first one stays named
  b2c::ItemReader required("A|ST|0|  |");
  required.Int(3);
  EXPECT_EQ(required.Damage(), "item 3 [  ]");  // a required number may not be blank
  b2c::ItemReader text("A|ST|0| |");
  EXPECT_EQ(text.RequiredText(3), "");
  EXPECT_TRUE(text.Damaged());
  b2c::ItemReader range("A|ST|0|0|");
  range.Int(3, 1);
  EXPECT_TRUE(range.Damaged());
}

TEST(B2cReplies, TextsAreCutOnCharacterBoundaries) {
  // 41 two-byte characters: the cut at 80 bytes keeps 40 whole characters, never a half.
  std::string gbk;
  for (int i = 0; i < 41; ++i) gbk += utf8_to_gbk("错");
  EXPECT_EQ(b2c::cut_text(gbk, 80).size(), 80u);
  EXPECT_EQ(b2c::cut_text(" " + gbk, 80).size(), 79u);
}

TEST(B2cReplies, LibraryErrorTextComesFromTheLibrary) {
  KsB2cFunctions functions;
  functions.error_text = [](int code, char* text, int size) {
    snprintf(text, static_cast<size_t>(size), "library error %d", code);
    return 0;
  };
  EXPECT_EQ(b2c::library_error_text(functions, -7), "library error -7");
  EXPECT_EQ(b2c::library_error_text(KsB2cFunctions{}, -7), "");
}

}  // namespace
