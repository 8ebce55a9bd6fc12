/*
 * Translates the contract map between its GBK file and the editor's text. Load reads the bytes,
 * splits them into lines and decodes each one; Save splits the text the same way, checks and
 * encodes each line, and replaces the file only when the whole content is ready. Neither keeps any
 * state but the path.
 */
#include "terminal/copytrading/contract_pair_controller.h"

#include <sys/stat.h>

#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/atomic_file.h"
#include "common/gbk.h"
#include "common/platform.h"

namespace terminal {

namespace {

// Splits at "\r\n", '\n' or '\r'; a break at the very end adds no empty line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // Steps over the break, counting "\r\n" as one: in "a\r\nb" end is 1 and start becomes 3, at
    // "b". In "a\n\nb" the step is 1 each time, so the blank line is kept.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

}  // namespace

ContractPairController::ContractPairController(std::string path)
    : path_(path.empty() ? module_dir() + "dat/contractpair.dat" : std::move(path)) {}

std::optional<QString> ContractPairController::Load(std::string* error) const {
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    struct stat st {};
    // Only a file that does not exist counts as an empty map; one that exists but will not open is
    // an error, so the caller does not take it for empty.
    if (::stat(path_.c_str(), &st) != 0 && errno == ENOENT) return QString();
    if (error) *error = path_ + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // Tests the input stream, not the output one: inserting an empty file sets failbit on bytes, yet
  // it is a valid map without lines.
  if (in.bad()) {
    if (error) *error = path_ + ": 读取失败";
    return std::nullopt;
  }
  QStringList lines;
  for (const std::string& line : split_lines(bytes.str()))
    lines << QString::fromStdString(gbk_to_utf8(line));
  return lines.join(QLatin1Char('\n'));
}

bool ContractPairController::Save(const QString& text, std::string* error) const {
  const std::vector<std::string> lines = split_lines(text.toStdString());
  std::string content;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Checked before encoding, so a character GBK lacks is reported with its line, counted from 1,
    // and the old file stays.
    const std::string bad = first_outside_gbk(lines[i]);
    if (!bad.empty()) {
      if (error)
        *error = "第" + std::to_string(i + 1) + "行的字符\"" + bad + "\"无法以GBK保存，文件未保存";
      return false;
    }
    content += utf8_to_gbk(lines[i]);
    content += "\r\n";
  }
  const size_t slash = path_.rfind('/');
  if (slash != std::string::npos) platform::make_dirs(path_.substr(0, slash));
  std::string why;
  if (!write_file_atomically(path_, content, 0644, &why)) {
    if (error) *error = path_ + ": " + why;
    return false;
  }
  return true;
}

}  // namespace terminal
