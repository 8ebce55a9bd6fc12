/*
 * Turns the "SOURCE=TARGET" lines of a text file into ordered pairs and then into a lookup map.
 * Reading keeps duplicates and unusable lines, so the rule that a later pair wins is applied only
 * when the map is built.
 */
#include "copytrade/contract_map.h"

#include <fstream>

#include "common/text_helpers.h"

ContractPairFile ReadContractPairs(const std::string& path) {
  ContractPairFile file;
  std::ifstream in(path, std::ios::binary);
  if (!in) return file;
  file.opened = true;
  std::string line;
  while (std::getline(in, line)) {
    trim(line.data());
    // trim shortens the text in place but cannot change the string's own size, so the size is set
    // again from the terminator.
    line.resize(std::char_traits<char>::length(line.c_str()));
    if (line.empty()) continue;
    // '=' (0x3D) never occurs inside a GBK character (trail bytes start at 0x40), so the
    // split works on the raw bytes.
    size_t first = line.find('=');
    if (first == std::string::npos) {
      file.skipped.push_back(line);
      continue;
    }
    size_t second = line.find('=', first + 1);
    std::string source = line.substr(0, first);
    // For IF1601=IF1602=X, first is 6 and second is 13, so 13 - 6 - 1 = 6 characters are taken:
    // IF1602.
    std::string target = line.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (source.empty() || target.empty()) {
      file.skipped.push_back(line);
      continue;
    }
    file.pairs.emplace_back(std::move(source), std::move(target));
  }
  return file;
}

std::map<std::string, std::string> BuildContractMap(const ContractPairFile& file) {
  std::map<std::string, std::string> map;
  for (const auto& [source, target] : file.pairs) map[source] = target;
  return map;
}

std::string ContractMapPath(const std::string& program_dir) {
  return program_dir + kContractMapRelativePath;
}
