// The XT adapter as the skeleton sees it: its traits (identity "XT|迅投", log word XT,
// the XT settings preset) over the XT API factory and the CTP market-data factory the
// adapter library hands in.
#pragma once

#include "adapters/ctp/ctp_api_factories.h"
#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/xt/xt_api_factory.h"

// Installs the factories; the adapter library does it while it loads, tests before they
// start anything.
void xt_install(XtApiFactory create_api, MdApiFactory create_md_api);

// The traits over the installed factories.
AdapterTraits xt_traits();
