// An engine driven directly on the test's thread (no dispatch thread), over the
// in-process gateway and a contract map file of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "copytrade/engine.h"
#include "copytrade/report_handler.h"
#include "tests/copytrade/fake_gateway.h"
#include "tests/copytrade/records.h"
#include "tests/support/program_folder.h"

namespace copytrade_test {

class FollowEngine : public ::testing::Test {
 protected:
  FollowEngine()
      : link_((FakeGateway::Reset(), FakeGateway::Link())),
        engine_(&link_, &reports_, folder_.file("dat/contractpair.dat")) {}

  void Dispatch(st_cpack record) { engine_.DispatchRecord(record); }
  void WriteContractMap(const std::string& text) {
    folder_.write_file("dat/contractpair.dat", text);
  }
  StrategyGD* Instance(const std::string& name) { return engine_.FindStrategy(name); }
  const FollowLink* Link(const std::string& order, const std::string& sample) {
    StrategyGD* s = Instance(order);
    if (!s) return nullptr;
    auto it = s->links.find(sample);
    return it == s->links.end() ? nullptr : &it->second;
  }

  corvane::test::ProgramFolder folder_;
  GatewayLink link_;
  ReportHandler reports_;
  Engine engine_;
};

}  // namespace copytrade_test
