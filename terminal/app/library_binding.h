// Binding of one shared library by name (the units FutApi and Followcore).
//
// A binding loads its library from the program's folder once, looks its exports up in a
// fixed order and stores them into a LibraryLink. The terminal refuses to run without
// both libraries or with an export missing (terminal_units.h reports it), so no call
// ever goes through a null pointer. GUI thread only.
#pragma once

#include <span>
#include <string>

#include "common/platform.h"
#include "terminal/bridge/library_link.h"

constexpr const char* kTradehubFile = "Tradehub.so";
constexpr const char* kFollowcoreFile = "Followcore.so";

class LibraryBinding {
 public:
  // One export: its name and where its address goes in the link (null clears it).
  struct Export {
    const char* name;
    void (*store)(LibraryLink& link, void* address);
  };

  enum class Result {
    kBound,          // loaded now, every export found
    kAlreadyBound,   // Loaded was already true: nothing done
    kNotLoaded,      // the file is missing or cannot be loaded; Loaded stays false
    kMissingExport,  // loaded, but an export is missing (failure names it)
  };

  LibraryBinding(const char* file_name, std::span<const Export> exports);
  ~LibraryBinding();
  LibraryBinding(const LibraryBinding&) = delete;
  LibraryBinding& operator=(const LibraryBinding&) = delete;

  // Loads folder + file name (folder ends with '/') and binds the exports in order into
  // link. The first binding that loads the library sets Loaded; every later call does
  // nothing (kAlreadyBound). failure (may be null) gets a text naming the library and
  // the loader's reason or the missing export.
  Result Bind(const std::string& folder, LibraryLink* link, std::string* failure);

  // Clears this library's entries of the link and gives the library up. The code stays
  // mapped until the process ends (a thread of the library or of the libraries it loaded
  // may still be winding down); its destructors run at exit, in the reverse order of
  // loading. Call after the library's stop functions returned.
  void Release();

  bool Loaded() const { return loaded_; }
  const char* file_name() const { return file_name_; }

 private:
  const char* file_name_;
  std::span<const Export> exports_;
  platform::SharedLibrary library_;
  LibraryLink* bound_link_ = nullptr;
  bool loaded_ = false;
};

// The two bindings of the terminal, with their export lists.
LibraryBinding make_fut_api_binding();     // Tradehub.so
LibraryBinding make_followcore_binding();  // Followcore.so
