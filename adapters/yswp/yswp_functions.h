// The functions of the Esunny libraries the adapter calls, handed to its core as a table:
// only BA_YSWP.so links the libraries, and unit tests fill the table with fakes.
#pragma once

#include "api/esunny/es_foreign_trade_api.h"
#include "api/esunny/esunny_quot.h"
#include "api/esunny/tap_quote_api.h"

struct YswpFunctions {
  // ForeignTradeApi: a new trade API object (certificate, error code out, log folder,
  // application id), or null with the code set. Any thread.
  ESForeign::IEsunnyTradeApi* (*create_trade_api)(const char* certificate, int* error_code,
                                                  const char* log_folder,
                                                  const char* app_id) = nullptr;
  // EsunnyQuot: a new client bound to the notify object, or null; frees a client.
  IEsunnyQuotClient* (*create_quot_client)(IEsunnyQuotNotify* notify) = nullptr;
  void (*delete_quot_client)(IEsunnyQuotClient* client) = nullptr;
  // TapQuoteAPI: a new API object (null with *result set); frees one.
  ITapQuoteAPI* (*create_tap_api)(const TapAPIApplicationInfo* info, int* result) = nullptr;
  void (*free_tap_api)(ITapQuoteAPI* api) = nullptr;
};
