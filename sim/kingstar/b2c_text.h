// Texts of the Kingstar B2C protocol: '|'-separated GBK items, split byte-wise (a GBK
// trail byte can be 0x7C, so texts are never converted before splitting), and the
// reply and push texts the library builds item by item.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ksb2c {

// The items of a text; a final '|' closes the last item and adds none.
std::vector<std::string> SplitItems(std::string_view text);
// Item i, or "" when the text has fewer items.
const std::string& ItemAt(const std::vector<std::string>& items, size_t i);

// A text built by item number: every item not set is one blank; each item is followed
// by '|'.
class ItemText {
 public:
  explicit ItemText(size_t count) : items_(count, " ") {}
  ItemText& Set(size_t i, std::string_view text);
  ItemText& Set(size_t i, char c) { return Set(i, std::string_view(&c, c ? 1 : 0)); }
  ItemText& SetInt(size_t i, long long value);
  ItemText& SetNumber(size_t i, double value);  // "%.3f"
  std::string Join() const;

 private:
  std::vector<std::string> items_;
};

// A text cut to at most max_bytes on a GBK character boundary.
std::string CutText(std::string text, size_t max_bytes);

// Exchange letters of the B2C texts: A SHFE, B DCE, C CZCE, D CFFEX, E INE, F GFEX.
// '-' for an exchange without a letter; "" for a letter without an exchange.
char ExchangeLetter(std::string_view exchange_id);
std::string ExchangeOfLetter(char letter);

// Order status letters from the CTP-style status: '0' c, '1' p, '2' b, '3' a, '4' q,
// '5' d, anything else h (not yet known).
char StatusLetter(char ctp_status);
// Offsets: B2C '0' open, '1' close, '2' close today; CTP '0', '1' (and '2', '4'), '3'.
char OffsetLetter(char ctp_offset);
char CtpOffset(char b2c_offset);  // 0 for a letter without a meaning
// Hedge flags: B2C '0' speculation, '1' hedge; CTP '1', '3'.
char HedgeLetter(char ctp_hedge);
char CtpHedge(char b2c_hedge);

}  // namespace ksb2c
