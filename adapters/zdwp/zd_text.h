// Texts and numbers of the ZhiDa tag/value messages: the blank-free and trimmed readings
// of a tag, the result-code test, the status, side and currency mappings, instrument
// codes in the form orders take, and prices with as many decimals as a tick needs.
#pragma once

#include <limits>
#include <string>

class CShZdMessage;

namespace zd {

// The tag's value ("" when absent).
std::string tag(const CShZdMessage& m, int tag);
// The tag's value with every blank removed.
std::string tag_no_blanks(const CShZdMessage& m, int tag);
// The tag's value without leading and trailing blanks, tabs and line ends.
std::string tag_trimmed(const CShZdMessage& m, int tag);
// The numbers of one message, read with the checked reader (adapters/skeleton/
// text_number.h): an absent or blank tag is 0 (the library leaves a value it has not
// blank); any other text must be a number in the range asked, else the message is
// damaged: its records are not posted, and what() names the first bad tag for the log.
class TagNumbers {
 public:
  explicit TagNumbers(const CShZdMessage& m) : m_(m) {}
  int whole(int tag, int min = std::numeric_limits<int>::min(),
            int max = std::numeric_limits<int>::max());
  double real(int tag);
  bool damaged() const { return !bad_.empty(); }
  const std::string& what() const { return bad_; }

 private:
  const CShZdMessage& m_;
  std::string bad_;  // "tag <n> [<text>]" of the first tag that is no number
};

// Tag 404 without blanks: "" or "00000" is good; anything else is the error's code.
std::string result_code(const CShZdMessage& m);
bool in_error(const CShZdMessage& m);

// Tag 405 to the order status ('c', '3', '1', '0', '2', '5'; any other text 'a').
char order_status(const std::string& zd_status);
// Tag 308 to the direction: "1" buy '0', "2" sell '1', else 0.
char direction(const std::string& side);
// The direction to tag 308: '0' "1", '1' "2" (anything else "").
const char* side_text(char direction);
// A currency of tags 200: "HKD-HKFE" is "HKF", an empty one "BAS", others as they are;
// cut to three characters.
std::string currency_code(const std::string& currency);
// A date without its '-'.
std::string date_digits(const std::string& date);

// The status an order is posted with: the library's status (`reported`) as far as the
// fills counted (`traded` of `total`) bear it out. All the lots counted is all traded;
// a status that says lots traded while no fill is counted yet is posted as queueing
// with nothing traded ('3') until the fills come; all traded with part of the lots
// counted is part traded and queueing ('1'); a cancelled order with lots counted is
// part traded and not queueing ('2'); queueing with lots counted is part traded ('1').
char agreed_status(char reported, int traded, int total);

// The order table's key of an order number (tag 301): the number as it reads, when it
// is a whole number above 0; false otherwise (such an order is kept apart under
// "?<text>", never under a number another order could have).
bool order_key(const std::string& number_text, std::string* key);

// The instrument code an order names in tag 307: a code without '_' or ' ' as it is;
// with two or more separators the trimmed text between the first two joined to the
// trimmed text after the second (HKEX_HSI_1612 -> HSI1612); with one separator the two
// parts joined (HSI_1612 -> HSI1612).
std::string transform_contract_code(const std::string& code);

// Decimals a tick needs (0.01 -> 2, 0.0001 -> 4, 5 -> 0), at most 8; 0 for no tick.
int tick_decimals(double tick);
// The price sent in tag 310: rounded to max(3, the tick's decimals) decimals and written
// with as many, so the text says the price the order record keeps (a price of 3 decimals
// on a 0.01 or 0.25 tick is sent as it is, never moved to another price).
double round_price(double price, double tick);
std::string price_text(double price, double tick);

}  // namespace zd
