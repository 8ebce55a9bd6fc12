// ContractPairController: the contract map of copy trading, "dat/contractpair.dat" in the
// program's folder (the file the engine reads at every start), as lines of text. The file
// is GBK with CR LF after every line and no byte-order mark; lines are kept as typed (the
// engine's reader checks the SOURCE=TARGET form).
//
// GUI thread only; the engine only reads the file, and a save replaces it whole
// (temporary file and rename), so a reader never sees half a map.
#pragma once

#include <QString>
#include <optional>
#include <string>

namespace terminal {

class ContractPairController {
 public:
  // path: the map's file; by default module_dir() + "dat/contractpair.dat".
  explicit ContractPairController(std::string path = {});

  const std::string& path() const { return path_; }

  // The file's lines joined by '\n' (a missing file reads as no lines). nullopt, with the
  // reason in *error, when the file exists and cannot be read.
  std::optional<QString> Load(std::string* error = nullptr) const;
  // Writes the editor's text: every line ('\n', "\r\n" or '\r' ends one; a final line
  // break adds no empty line) in GBK followed by CR LF. A line with a character GBK cannot
  // hold is refused and nothing is written; false with the reason in *error (it names the
  // line) when the text is refused or the file cannot be written.
  bool Save(const QString& text, std::string* error = nullptr) const;

 private:
  std::string path_;
};

}  // namespace terminal
