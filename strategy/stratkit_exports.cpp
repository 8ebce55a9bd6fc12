// Load and unload of Stratkit.so: the crash handler is installed at load; at unload every
// bar series is saved and the log is closed. The bar classes and Get_mdcenter/Get_mdtick
// are exported from their own units.
#include "common/crash_handler.h"
#include "common/log.h"
#include "strategy/md_center.h"

namespace {

struct LibraryLifetime {
  LibraryLifetime() { install_crash_handler(); }
  ~LibraryLifetime() {
    try {
      Get_mdcenter()->Clear();
    } catch (...) {
    }
    close_log();
  }
};
LibraryLifetime g_lifetime;

}  // namespace
