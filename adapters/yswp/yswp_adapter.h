// The Esunny foreign-futures adapter (BA_YSWP): its traits on the adapter skeleton and
// the library functions handed in by BA_YSWP.so (or by a unit test).
#pragma once

#include <string>

#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/yswp/yswp_functions.h"

class IniReader;

// Installs the functions the reporters and handlers call. Before start_tradeapi.
void yswp_install(const YswpFunctions& functions);
AdapterTraits yswp_traits();

// [ESHQ] EXCH, EXCHTRANSFORM and EXCHTRANSFORM_HQ_SUB into the exchange settings.
void yswp_read_config(IniReader& ini);

// The quote back end of [ESHQ] EYHQMODE of the working folder's config.ini: true for the
// exact text "EsunnyQuot", false (the TAP quote API) for any other value or none.
bool yswp_uses_esunny_quot();
