// The banks the simulated broker transfers with: the transfer-bank table that the
// transfer-bank and contract-bank queries answer and that account registers refer to.
#pragma once

#include <string>
#include <vector>

namespace simbroker {

struct TransferBank {
  const char* bank_id;    // "1" .. "8"
  const char* branch_id;  // "0000"
  const char* name;       // UTF-8
};

// Every bank of the table, by bank id.
const std::vector<TransferBank>& TransferBanks();
// The name of a bank id (UTF-8), "" for an unknown id.
const char* BankName(const std::string& bank_id);

}  // namespace simbroker
