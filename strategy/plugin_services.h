// The functions of the other libraries the plug-in host calls: Strathost.so fills them
// from the Tradehub.so and Stratkit.so it is linked against; tests give their own.
#pragma once

#include "common/export.h"
#include "gateway/tradehub_api.h"

typedef int(CV_STDCALL* WriteLogFn)(const char*);

struct PluginServices {
  FutRequestFn request = nullptr;  // Fut_Request: the instances' quote subscriptions
  WriteLogFn write_log = nullptr;  // STAPI_WriteLog: the lines a user reads (UTF-8)
};
