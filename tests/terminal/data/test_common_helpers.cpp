// The terminal's small helpers: the keyed text cipher and its hex helpers, the float
// comparison, the product code of an instrument and the cell-value conversions.
#include <gtest/gtest.h>

#include <QVariant>
#include <random>

#include "terminal/data/log_window_hook.h"
#include "terminal/data/server_status.h"
#include "terminal/data/text_cipher.h"
#include "terminal/data/value_helpers.h"

namespace {

TEST(TextCipherTest, KnownTexts) {
  struct Case {
    std::string plain, key, cipher;
  };
  // The expected bytes agree with XORing each text byte with every key byte: 51^57^50^5A^58 = 54
  // in hex, and 61^54 = 35, 62^54 = 36, 63^54 = 37.
  const Case cases[] = {
      {"abc", "QWPZX", "353637"},
      {"abc", "", ""},             // an empty key gives an empty text
      {"", "QWPZX", ""},           // so does an empty text
      {"\xd6\xd0", "A", "97 91"},  // GBK bytes: every byte comes back
  };
  for (const Case& c : cases) {
    std::string expected = c.cipher;
    // The blanks in the table only separate byte pairs for reading; the cipher text itself has
    // none.
    std::erase(expected, ' ');
    EXPECT_EQ(EncryptText(c.plain, c.key), expected) << c.plain << " / " << c.key;
    // An empty key has already dropped the text, so "abc" could not come back from it.
    if (!c.key.empty()) {
      EXPECT_EQ(DecryptText(expected, c.key), c.plain);
    }
  }
  EXPECT_EQ(HexEncode("abc"), "616263");
  // The explicit length keeps the leading zero byte, which a plain literal would end at. The
  // result also fixes upper-case digits.
  EXPECT_EQ(HexEncode(std::string_view("\x00\xff", 2)), "00FF");
  EXPECT_EQ(CipherKey(), "QWPZX");
}

TEST(TextCipherTest, RandomBytesRoundTrip) {
  // A fixed seed repeats the same 200 cases on every run, so a failure can be reproduced.
  std::mt19937 random(17);
  for (int round = 0; round < 200; ++round) {
    // Lengths run from 0 to 39, so empty texts take part too.
    std::string plain(random() % 40, '\0');
    for (char& c : plain) c = static_cast<char>(random());
    // At least one key byte: with an empty key the round trip does not hold.
    std::string key(1 + random() % 8, '\0');
    for (char& c : key) c = static_cast<char>(random());
    const std::string cipher = EncryptText(plain, key);
    EXPECT_EQ(cipher.size(), plain.size() * 2);
    EXPECT_EQ(DecryptText(cipher, key), plain);
    EXPECT_EQ(HexDecode(HexEncode(plain)), plain);
  }
}

TEST(TextCipherTest, TextsThatCannotBeDeciphered) {
  EXPECT_EQ(DecryptText("35363", "QWPZX"), std::nullopt);   // odd length
  EXPECT_EQ(DecryptText("35G637", "QWPZX"), std::nullopt);  // a pair that is not hex
  // Six characters, so the length passes; the blank inside the first pair is what fails, as blanks
  // are not skipped.
  EXPECT_EQ(DecryptText("3 3637", "QWPZX"), std::nullopt);
  EXPECT_EQ(HexDecode("6G"), std::nullopt);
  // An empty key only hex-decodes; lower-case digits are hex too.
  EXPECT_EQ(DecryptText("616263", ""), "abc");
  // An empty result is a success and differs from nullopt, which marks a failure.
  EXPECT_EQ(DecryptText("", "QWPZX"), "");
  EXPECT_EQ(HexDecode("6a6"), "j`");  // an odd length reads as if "0" followed
}

TEST(FloatEqualTest, ToleranceIsOneHundredThousandth) {
  struct Case {
    double a, b;
    bool equal;
  };
  // The bound is exclusive and absolute: a gap of 0.00001 is already unequal, and 1e9 against 1e9
  // + 1 differs however small the gap is relatively.
  const Case cases[] = {{0, 0.000009, true},    {0, 0.00001, false},   {0, -0.000009, true},
                        {3800.5, 3800.5, true}, {1e9, 1e9 + 1, false}, {-2, -2.0000099, true}};
  for (const Case& c : cases) EXPECT_EQ(FloatEqual(c.a, c.b), c.equal) << c.a << " " << c.b;
}

TEST(ProductOfInstrumentTest, ProductCodes) {
  const std::pair<std::string, std::string> cases[] = {
      {"rb1605", "rb"}, {"SR605", "SR"}, {"c1609", "c"}, {"IF1506", "IF"},     {"ab", "ab"},
      {"abcd", "abcd"}, {"abcdef", ""},  {"", ""},       {"ag1612\0xx", "ag"},
  };
  for (const auto& [id, product] : cases) EXPECT_EQ(ProductOfInstrument(id), product) << id;
  // The table's literal stops at its zero byte when it becomes a std::string; the length of 9
  // carries the zero and "xx" into the call.
  EXPECT_EQ(ProductOfInstrument(std::string("ag1612\0xx", 9)), "ag");
}

TEST(VarToNumberTest, CLocaleTextsAndTheirFailures) {
  struct Case {
    QVariant value;
    std::optional<double> as_float;
    std::optional<int> as_int;
  };
  // Null and blank values count as 0, while unreadable text gives nullopt. The integer form
  // refuses a fraction instead of rounding it, and refuses 99999999999 because it exceeds an int.
  const Case cases[] = {
      {QVariant(), 0.0, 0},
      {QVariant(QString()), 0.0, 0},
      {QVariant(QString("  ")), 0.0, 0},
      {QVariant(QString("12")), 12.0, 12},
      {QVariant(QString(" -3.5 ")), -3.5, std::nullopt},
      {QVariant(3.25), 3.25, std::nullopt},
      {QVariant(42), 42.0, 42},
      {QVariant(QString("1,000")), std::nullopt, std::nullopt},
      {QVariant(QString("3,5")), std::nullopt, std::nullopt},
      {QVariant(QString("abc")), std::nullopt, std::nullopt},
      {QVariant(QString("inf")), std::nullopt, std::nullopt},
      {QVariant(QString("99999999999")), 99999999999.0, std::nullopt},
  };
  for (const Case& c : cases) {
    const QString text = c.value.toString();
    EXPECT_EQ(VarToFloat(c.value), c.as_float) << text.toStdString();
    EXPECT_EQ(VarToInt(c.value), c.as_int) << text.toStdString();
    // Here a failure turns into 0, so the caller cannot tell "abc" from a blank cell.
    EXPECT_EQ(VarToFloatDef(c.value), c.as_float.value_or(0.0)) << text.toStdString();
  }
}

TEST(ProcessStateTest, LogWindowHookAndServerStatus) {
  ShowLogWindow();  // no main window yet: nothing happens
  int shown = 0;
  SetShowLogWindowHook([&shown] { ++shown; });
  ShowLogWindow();
  // The hook holds a reference to the local counter, so it must be removed before the test
  // returns. The call after it leaves the count at 1.
  SetShowLogWindowHook({});
  ShowLogWindow();
  EXPECT_EQ(shown, 1);

  ServerStatus().MdStatus = "行情接口已登录";
  // Both fields are filled first, so the checks below prove that clearing reset them.
  ServerStatus().TradeTime = QDateTime::currentDateTime();
  ClearServerStatus();
  EXPECT_TRUE(ServerStatus().MdStatus.isEmpty());
  EXPECT_FALSE(ServerStatus().TradeTime.isValid());
}

}  // namespace
