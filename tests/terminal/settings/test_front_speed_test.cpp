// Connect-time tests of broker fronts on loopback: a listening port is measured, a closed
// port fails, untestable texts start nothing, and clearing silences earlier sockets.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include "terminal/settings/front_speed_test.h"

namespace {

using terminal::FrontSpeedTest;

// Runs FrontSpeedTest against listeners on the local machine, so no outside server is needed. A
// text is parsed first; if it yields an address, test() opens a socket that counts as pending
// until it reports through connected or failed, and clear() drops what is still waiting. Signal
// spies collect the reports while the event loop runs, so results are read only after a timed
// wait. Each case also checks that pending() returns to zero.
TEST(FrontSpeedTest, OnlyHostAndPortTextsAreTested) {
  struct Case {
    const char* text;
    const char* address;  // nullptr: not tested
  };
  const Case cases[] = {
      {"127.0.0.1:41205", "127.0.0.1:41205"},
      {"  180.168.146.187:10130 ", "180.168.146.187:10130"},
      {"front.example:80", "front.example:80"},
      {"tcp://180.168.146.187:10130", nullptr},  // three parts
      {"1.1.1.1:41205,2.2.2.2:41205", nullptr},  // a list of fronts
      {"1.1.1.1:41205,2.2.2.2", nullptr},        // the port is no number
      {"", nullptr},
      {"   ", nullptr},
      {"127.0.0.1", nullptr},
      {":41205", nullptr},
      {"127.0.0.1:0", nullptr},
      {"127.0.0.1:70000", nullptr},
  };
  FrontSpeedTest speed;
  for (const Case& c : cases) {
    const auto address = FrontSpeedTest::parse(QString::fromLatin1(c.text));
    if (c.address == nullptr) {
      EXPECT_FALSE(address.has_value()) << c.text;
      // test() runs only for the texts parse() refuses, so pending() must still be 0 after the
      // loop. The accepted texts are parsed and never connected to, which keeps the case off the
      // network.
      EXPECT_FALSE(speed.test(QString::fromLatin1(c.text))) << c.text;
    } else {
      ASSERT_TRUE(address.has_value()) << c.text;
      EXPECT_EQ(address->text(), QString::fromLatin1(c.address));
    }
  }
  EXPECT_EQ(speed.pending(), 0);
}

TEST(FrontSpeedTest, ListeningPortIsMeasuredClosedPortFails) {
  QTcpServer listening;
  // Port 0 lets the system pick a free port, so parallel runs do not collide.
  ASSERT_TRUE(listening.listen(QHostAddress::LocalHost, 0));
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  // The port is read before close(), because a closed QTcpServer reports 0. Once freed, it has no
  // listener and a connect to it fails.
  const quint16 closed_port = closed.serverPort();
  closed.close();

  FrontSpeedTest speed;
  QSignalSpy connecting(&speed, &FrontSpeedTest::connecting);
  QSignalSpy connected(&speed, &FrontSpeedTest::connected);
  QSignalSpy failed(&speed, &FrontSpeedTest::failed);
  const QString open_front = QStringLiteral("127.0.0.1:%1").arg(listening.serverPort());
  const QString closed_front = QStringLiteral("127.0.0.1:%1").arg(closed_port);
  ASSERT_TRUE(speed.test(open_front));
  ASSERT_TRUE(speed.test(open_front));  // two entries with the same front: two sockets
  ASSERT_TRUE(speed.test(closed_front));
  // Nothing has reported yet because the event loop has not run since test(). The count is by
  // socket: two for the open front and one for the closed.
  EXPECT_EQ(speed.pending(), 3);
  QTRY_COMPARE_WITH_TIMEOUT(connected.size() + failed.size(), 3, 30000);

  ASSERT_EQ(connected.size(), 2);
  for (const auto& args : connected) {
    EXPECT_EQ(args[0].toString(), open_front);
    EXPECT_GE(args[1].toLongLong(), 0);
  }
  ASSERT_EQ(failed.size(), 1);
  EXPECT_EQ(failed[0][0].toString(), closed_front);
  EXPECT_GE(connecting.size(), 1);
  for (const auto& args : connecting) {
    EXPECT_TRUE(args[0].toString() == open_front || args[0].toString() == closed_front);
  }
  EXPECT_EQ(speed.pending(), 0);
}

TEST(FrontSpeedTest, ClearingSilencesEarlierTests) {
  QTcpServer listening;
  ASSERT_TRUE(listening.listen(QHostAddress::LocalHost, 0));
  FrontSpeedTest speed;
  QSignalSpy connected(&speed, &FrontSpeedTest::connected);
  QSignalSpy failed(&speed, &FrontSpeedTest::failed);
  const QString front = QStringLiteral("127.0.0.1:%1").arg(listening.serverPort());
  ASSERT_TRUE(speed.test(front));
  // The socket is still waiting here, so clear() is tried on a running test and not on a finished
  // one.
  speed.clear();
  EXPECT_EQ(speed.pending(), 0);
  // A later test is measured; the cleared one never reports.
  ASSERT_TRUE(speed.test(front));
  QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 30000);
  EXPECT_EQ(speed.pending(), 0);
  // One more round of events gives a late signal from the cleared socket the chance to show up in
  // the counts below.
  QCoreApplication::processEvents();
  EXPECT_EQ(connected.size(), 1);
  EXPECT_EQ(failed.size(), 0);
}

}  // namespace
