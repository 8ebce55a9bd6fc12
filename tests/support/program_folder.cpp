/*
 * Gives a test a private directory to act as the program's folder. The constructor makes an empty
 * one under the system's temporary path, link() and write_file() fill it, and enter() switches the
 * process into it. Working directory and environment belong to the whole process, so only one
 * folder can be in force at a time. The destructor leaves the folder before deleting it.
 */
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace corvane::test {

ProgramFolder::ProgramFolder() {
  // mkdtemp replaces the six X characters in place, so templ holds the real name afterwards.
  std::string templ = (fs::temp_directory_path() / "corvane-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ + "/";
}

ProgramFolder::~ProgramFolder() {
  // Leaving comes first, otherwise the process would stay in a directory that remove_all has
  // deleted.
  if (entered_) {
    if (chdir(old_cwd_.c_str()) != 0) {
      // nothing useful to do in a destructor
    }
    unsetenv("CORVANE_PROGRAM_DIR");
  }
  if (!getenv("CORVANE_KEEP_TEST_FOLDERS")) {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor. Symbolic
    // links are removed themselves, not the libraries they point to.
    fs::remove_all(path_, ec);
  }
}

// from_dir has to be absolute, because a relative link target is resolved from the folder holding
// the link.
void ProgramFolder::link(const std::string& name, const std::string& from_dir,
                         const std::string& as_name) {
  fs::path target = fs::path(from_dir) / name;
  // create_symlink accepts a missing target, so without this check the mistake would only surface
  // when the library is loaded.
  if (!fs::exists(target)) throw std::runtime_error("no such file to link: " + target.string());
  fs::create_symlink(target, fs::path(path_) / (as_name.empty() ? name : as_name));
}

void ProgramFolder::write_file(const std::string& relative, const std::string& contents) const {
  fs::path p = fs::path(path_) / relative;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << contents;
}

// A file that cannot be opened reads as an empty string; use exists() to tell the two apart.
std::string ProgramFolder::read_file(const std::string& relative) const {
  std::ifstream in(fs::path(path_) / relative, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ProgramFolder::exists(const std::string& relative) const {
  return fs::exists(fs::path(path_) / relative);
}

std::vector<std::string> ProgramFolder::list(const std::string& relative) const {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec a missing folder gives an empty list instead of an exception.
  for (const auto& e : fs::directory_iterator(fs::path(path_) / relative, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void ProgramFolder::enter() {
  // A second call must not run on, or old_cwd_ would become the folder itself.
  if (entered_) return;
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) throw std::runtime_error("getcwd failed");
  old_cwd_ = buf;
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed: " + path_);
  setenv("CORVANE_PROGRAM_DIR", path_.c_str(), 1);
  // Set last, so the destructor only undoes an enter() that went through.
  entered_ = true;
}

}  // namespace corvane::test
