// The contract map file "dat/contractpair.dat": which contract the order account trades
// when a sample account trades a given one.
//
// One pair a line, SOURCE=TARGET, GBK text, CR LF or LF line ends. The GUI edits the file
// in the program's folder and the engine reads it from the same place.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

// The file's path relative to the program's folder.
inline constexpr const char* kContractMapRelativePath = "dat/contractpair.dat";

// What one read of the file found, in file order.
struct ContractPairFile {
  bool opened = false;
  // Every usable line as (source, target), in file order; a later pair of the same
  // source replaces an earlier one when the pairs are applied in order.
  std::vector<std::pair<std::string, std::string>> pairs;
  // Trimmed lines that name no pair (no '=', or nothing on one side of it). Blank lines
  // are neither pairs nor skipped lines.
  std::vector<std::string> skipped;
};

// Reads the file. Each line is trimmed (trailing blanks, tabs, CR and LF, leading blanks
// and tabs); the source is the text before the first '=', the target the text up to the
// next '=' (a third part is ignored, so IF1601=IF1602=X maps IF1601 to IF1602). A missing
// or unreadable file gives opened == false and no pairs. Pure; any thread.
ContractPairFile ReadContractPairs(const std::string& path);

// Applies the pairs in order into a map (a later line wins).
std::map<std::string, std::string> BuildContractMap(const ContractPairFile& file);

// <program_dir>dat/contractpair.dat.
std::string ContractMapPath(const std::string& program_dir);
