// The ZhiDa adapter as the skeleton sees it: its traits (identity "ZDWP|直达", log word
// ZDWP, the ZDWP settings preset, the reporter factory, the [ZDHQ] EXCH setting) over the
// trade-library factory the adapter library hands in (GetShZdTradeLib; a fake in tests).
#pragma once

#include <string>

#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/zdwp/zdwp_reporter.h"

// Installs the library factory; the adapter library does it while it loads, tests before
// they start anything.
void zdwp_install(ZdLibraryFactory factory);

// The traits over the installed factory.
AdapterTraits zdwp_traits();

// The exchange list ([ZDHQ] EXCH, default "HKEX", at most 99 characters; empty when
// config.ini did not open): only instruments of an exchange that occurs in it are
// reported. Any thread.
std::string zdwp_exchange_list();
void zdwp_set_exchange_list(const std::string& list);
