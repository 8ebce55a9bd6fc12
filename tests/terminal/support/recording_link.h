// A library link whose functions record every call instead of reaching a library: the
// requests handed to Fut_Request (copied whole), the start and stop calls by name, and a
// get_intface that answers a text the test sets. Request ids count up from 1001.
//
// One recorder per process (each test case runs in its own); reset() between uses.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "gateway/st_cpack.h"
#include "terminal/bridge/library_link.h"

namespace terminal_test {

struct LinkRecorder {
  std::vector<st_cpack> requests;
  std::vector<std::string> calls;  // "start_mdapi", "Fut_Request 500003", ...
  std::string intface;             // what get_intface answers (GBK bytes)
  int next_rid = 1001;
  int request_result = 0;

  void reset() { *this = LinkRecorder(); }
};

// The body of a recorded request, read as the record type T.
template <class T>
T body_of(const st_cpack& pack) {
  T out;
  get_body(pack, &out);
  return out;
}

inline LinkRecorder& link_recorder() {
  static LinkRecorder* recorder = new LinkRecorder();
  return *recorder;
}

inline LibraryLink recording_link() {
  LibraryLink link;
  link.start_tradeapi = [] {
    link_recorder().calls.push_back("start_tradeapi");
    return true;
  };
  link.stop_tradeapi = [] {
    link_recorder().calls.push_back("stop_tradeapi");
    return true;
  };
  link.start_mdapi = [] {
    link_recorder().calls.push_back("start_mdapi");
    return true;
  };
  link.stop_mdapi = [] {
    link_recorder().calls.push_back("stop_mdapi");
    return true;
  };
  link.Fut_Request = [](st_cpack* pack) {
    link_recorder().calls.push_back("Fut_Request " + std::to_string(pack->rt));
    link_recorder().requests.push_back(*pack);
    return link_recorder().request_result;
  };
  link.Fut_GetNextRequestID = [] { return link_recorder().next_rid++; };
  link.get_intface = [](char* out) {
    const std::string& text = link_recorder().intface;
    size_t n = std::min(text.size(), kIntfaceTextMax);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    link_recorder().calls.push_back("get_intface");
  };
  link.STGF_Start = [] {
    link_recorder().calls.push_back("STGF_Start");
    return true;
  };
  link.STGF_Stop = [] {
    link_recorder().calls.push_back("STGF_Stop");
    return true;
  };
  return link;
}

}  // namespace terminal_test
