/*
 * Keeps a fixed bank table and searches it by id; the table is built on first use and not freed,
 * so references and names taken from it stay valid until the process ends.
 */
#include "sim/broker/bank.h"

namespace simbroker {

const std::vector<TransferBank>& TransferBanks() {
  static const std::vector<TransferBank>* banks = new std::vector<TransferBank>{
      {"1", "0000", "中国工商银行"}, {"2", "0000", "中国农业银行"}, {"3", "0000", "中国银行"},
      {"4", "0000", "中国建设银行"}, {"5", "0000", "交通银行"},     {"6", "0000", "招商银行"},
      {"7", "0000", "兴业银行"},     {"8", "0000", "浦发银行"},
  };
  return *banks;
}

const char* BankName(const std::string& bank_id) {
  for (const TransferBank& b : TransferBanks()) {
    if (bank_id == b.bank_id) return b.name;
  }
  return "";
}

}  // namespace simbroker
