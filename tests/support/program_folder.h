// A throw-away program folder for tests that load the real shared libraries.
//
// The folder holds links to just the libraries a test needs (taken from the build's
// program folder), its own config.ini and whatever files the test writes. Entering it
// makes it the working folder and points CORVANE_PROGRAM_DIR at it, so module_dir(),
// log/, dat/ and accounts/ all resolve inside it and tests never share them.
#pragma once

#include <string>
#include <vector>

namespace corvane::test {

class ProgramFolder {
 public:
  ProgramFolder();
  ~ProgramFolder();
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  // The folder, with a trailing '/'.
  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const { return path_ + relative; }

  // Links <from_dir>/<name> into the folder under the same name (or as_name).
  void link(const std::string& name, const std::string& from_dir = CORVANE_BIN_DIR,
            const std::string& as_name = "");
  // Links a library built for the tests (tests/ of the build).
  void link_test_library(const std::string& name, const std::string& as_name = "") {
    link(name, CORVANE_TEST_BIN_DIR, as_name);
  }
  // Writes a file below the folder, creating its parent folders.
  void write_file(const std::string& relative, const std::string& contents) const;
  std::string read_file(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  // Names of the files in a sub-folder ("" for the folder itself), sorted.
  std::vector<std::string> list(const std::string& relative = "") const;

  // Makes the folder the working folder and the program's folder (CORVANE_PROGRAM_DIR).
  // The destructor restores both.
  void enter();

 private:
  std::string path_;
  std::string old_cwd_;
  bool entered_ = false;
};

}  // namespace corvane::test
