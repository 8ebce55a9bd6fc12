/*
 * Loads a shared library and fills its function pointers in a LibraryLink from a table of export
 * names. Each table entry pairs a name with a function that casts an address to the right type and
 * stores it. Bind walks the table with the addresses found, Release walks it with null.
 */
#include "terminal/app/library_binding.h"

#include <utility>

namespace {

// The member is a template argument, so pointers of different types are all stored through one
// plain function signature.
template <class Fn, Fn LibraryLink::*Member>
void store_export(LibraryLink& link, void* address) {
  link.*Member = reinterpret_cast<Fn>(address);
}

#define CV_EXPORT_ENTRY(name) \
  LibraryBinding::Export { #name, &store_export < decltype(LibraryLink::name), &LibraryLink::name> }

constexpr LibraryBinding::Export kTradehubExports[] = {
    CV_EXPORT_ENTRY(start_tradeapi),       CV_EXPORT_ENTRY(stop_tradeapi),
    CV_EXPORT_ENTRY(start_mdapi),          CV_EXPORT_ENTRY(stop_mdapi),
    CV_EXPORT_ENTRY(RegOnResponse),        CV_EXPORT_ENTRY(Fut_Request),
    CV_EXPORT_ENTRY(Fut_GetNextRequestID), CV_EXPORT_ENTRY(get_intface),
};

constexpr LibraryBinding::Export kFollowcoreExports[] = {
    CV_EXPORT_ENTRY(STGF_RegOnResponse),
    CV_EXPORT_ENTRY(STGF_Request),
    CV_EXPORT_ENTRY(STGF_GetNextRequestID),
    CV_EXPORT_ENTRY(STGF_Start),
    CV_EXPORT_ENTRY(STGF_Stop),
};

#undef CV_EXPORT_ENTRY

}  // namespace

LibraryBinding::LibraryBinding(const char* file_name, std::span<const Export> exports)
    : file_name_(file_name), exports_(exports) {}

LibraryBinding::~LibraryBinding() { Release(); }

LibraryBinding::Result LibraryBinding::Bind(const std::string& folder, LibraryLink* link,
                                            std::string* failure) {
  if (loaded_) return Result::kAlreadyBound;
  if (!library_.Open(folder + file_name_, /*stay_until_exit=*/true)) {
    if (failure) *failure = std::string(file_name_) + " cannot be loaded: " + library_.Error();
    return Result::kNotLoaded;
  }
  // Set before the lookup: after kMissingExport the library still counts as loaded, and Release
  // can clear the entries stored so far.
  loaded_ = true;
  bound_link_ = link;
  for (const Export& entry : exports_) {
    void* address = library_.Symbol(entry.name);
    if (!address) {
      if (failure) *failure = std::string(file_name_) + " has no export " + entry.name;
      return Result::kMissingExport;
    }
    entry.store(*link, address);
  }
  return Result::kBound;
}

void LibraryBinding::Release() {
  if (bound_link_) {
    for (const Export& entry : exports_) entry.store(*bound_link_, nullptr);
    bound_link_ = nullptr;
  }
  library_.Close();
  loaded_ = false;
}

// Returned as a prvalue, built directly in the caller's object, since the class can't be copied.
LibraryBinding make_fut_api_binding() { return LibraryBinding(kTradehubFile, kTradehubExports); }

LibraryBinding make_followcore_binding() {
  return LibraryBinding(kFollowcoreFile, kFollowcoreExports);
}
