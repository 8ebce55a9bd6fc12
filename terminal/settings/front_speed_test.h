// FrontSpeedTest: connect-time tests of broker fronts for the server lists. Each testable
// address text ("host:port") gets its own non-blocking connection; its progress comes
// back as signals naming the address as the socket sees it (host, ':', port), which the
// lists compare with their address texts. A connection is closed as soon as it is made or
// has failed. The form owning the test owns its sockets.
//
// GUI thread only: the sockets report through the event loop.
#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <vector>

class QTcpSocket;

namespace terminal {

// The connect time a failed test records: the slowest possible.
inline constexpr int kSpeedFailed = 2147483647;

class FrontSpeedTest : public QObject {
  Q_OBJECT

 public:
  struct Address {
    QString host;
    quint16 port = 0;
    QString text() const { return host + QLatin1Char(':') + QString::number(port); }
  };

  explicit FrontSpeedTest(QObject* parent = nullptr);
  ~FrontSpeedTest() override;

  // A testable address: the trimmed text split at ':' into exactly a host and a port
  // number. Lists of fronts ("a:1,b:2") and "tcp://" texts are not tested.
  static std::optional<Address> parse(const QString& text);
  // A broker front as the lists keep it: "host:port" after trimming, with an optional
  // "tcp://" before it; the host a name or a dotted IPv4 address, the port 1 to 65535.
  static bool is_front(const QString& text);
  // The first item of a comma-separated list of fronts that is no front (trimmed); nullopt
  // when every item is one or the text is empty.
  static std::optional<QString> first_bad_front(const QString& list);

  // Starts a test of the address text; false (and nothing started) when it is not
  // testable.
  bool test(const QString& text);
  // Closes and frees every socket of earlier tests; no signal comes for them afterwards.
  void clear();
  int pending() const { return static_cast<int>(sockets_.size()); }

 signals:
  void connecting(const QString& address);
  // elapsed_ms: from the start of the test to the connection.
  void connected(const QString& address, qint64 elapsed_ms);
  void failed(const QString& address);

 private:
  void finish(QTcpSocket* socket);

  std::vector<QTcpSocket*> sockets_;
};

}  // namespace terminal
