// The Kingstar B2C adapter as the skeleton sees it: its traits (identity, log word, the
// reporter and market-data handler factories, the vendor library's start and its own
// workers) over the KSInterB2C functions and the CTP market-data factory the adapter
// library hands in.
#pragma once

#include "adapters/ctp/ctp_api_factories.h"
#include "adapters/ksb2c0/ksb2c_functions.h"
#include "adapters/skeleton/adapter_skeleton.h"

// Installs the library functions and the market-data factory; the adapter library does
// it while it loads, tests before they start anything.
void ksb2c0_install(const KsB2cFunctions& functions, MdApiFactory create_md_api);
const KsB2cFunctions& ksb2c0_functions();

// The traits over the installed functions (KSB2C0 settings preset).
AdapterTraits ksb2c0_traits();

// Starts the library (init, then start), logging a failure with the library's text.
// Always true: the workers run either way, so every request is answered with the
// library's own error instead of waiting unanswered in its queue.
bool ksb2c0_start_vendor();

// What the library does when it loads: purges old logs (.log, .cdd in log/ after 10
// days, .klg in ./ after 2) and opens its log "log/KSBC<date>-<thread>.log".
void ksb2c0_prepare_files();
