/*
 * Measures how long a TCP connection to a broker front takes and checks front texts as typed in
 * lists. test() opens one socket per call and keeps it in sockets_ until its connected or error
 * signal emits the result and hands it to finish(); clear() drops whatever is still waiting.
 * parse() does the splitting for both test() and is_front(), and is_front() adds stricter rules on
 * top.
 */
#include "terminal/settings/front_speed_test.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpSocket>
#include <algorithm>

namespace terminal {

FrontSpeedTest::FrontSpeedTest(QObject* parent) : QObject(parent) {}

FrontSpeedTest::~FrontSpeedTest() { clear(); }

std::optional<FrontSpeedTest::Address> FrontSpeedTest::parse(const QString& text) {
  const QStringList parts = text.trimmed().split(QLatin1Char(':'));
  if (parts.size() != 2) return std::nullopt;
  bool ok = false;
  const uint port = parts[1].toUInt(&ok);
  const QString& host = parts[0];
  if (!ok || port == 0 || port > 65535 || host.isEmpty()) return std::nullopt;
  return Address{host, static_cast<quint16>(port)};
}

namespace {

// A host name of letters, digits, '-' and '.', or a dotted IPv4 address when it is all
// digits and dots.
bool is_host(const QString& host) {
  static const QRegularExpression name(QStringLiteral(
      "^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$"));
  static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
  if (numeric.match(host).hasMatch()) {
    QHostAddress address;
    // The dot count demands all four parts, so "10.1" is refused before setAddress() is asked.
    return host.count(QLatin1Char('.')) == 3 && address.setAddress(host) &&
           address.protocol() == QAbstractSocket::IPv4Protocol;
  }
  return name.match(host).hasMatch();
}

}  // namespace

bool FrontSpeedTest::is_front(const QString& text) {
  QString front = text.trimmed();
  const QString scheme = QStringLiteral("tcp://");
  if (front.startsWith(scheme, Qt::CaseInsensitive)) front = front.mid(scheme.size());
  const std::optional<Address> address = parse(front);
  // Comparing with the rebuilt text admits one spelling per address: "a:080" parses to port 80, is
  // rebuilt as "a:80" and is refused.
  return address && front == address->text() && is_host(address->host);
}

std::optional<QString> FrontSpeedTest::first_bad_front(const QString& list) {
  if (list.trimmed().isEmpty()) return std::nullopt;
  for (const QString& item : list.split(QLatin1Char(','))) {
    // An empty item is no front either: "a:1," returns an empty string, not nullopt, so callers
    // must test the optional and not its text.
    if (!is_front(item)) return item.trimmed();
  }
  return std::nullopt;
}

bool FrontSpeedTest::test(const QString& text) {
  const std::optional<Address> address = parse(text);
  if (!address) return false;
  auto* socket = new QTcpSocket(this);
  sockets_.push_back(socket);
  const QString name = address->text();
  QElapsedTimer started;
  started.start();
  // The signals are connected before connectToHost(), which can already change the state during
  // the call. The timer runs from before it too, so a host lookup counts in the elapsed time.
  connect(socket, &QAbstractSocket::stateChanged, this,
          [this, name](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::ConnectingState) emit connecting(name);
          });
  connect(socket, &QAbstractSocket::connected, this, [this, socket, name, started] {
    emit connected(name, started.elapsed());
    finish(socket);
  });
  connect(socket, &QAbstractSocket::errorOccurred, this,
          [this, socket, name](QAbstractSocket::SocketError) {
            emit failed(name);
            finish(socket);
          });
  socket->connectToHost(address->host, address->port);
  return true;
}

void FrontSpeedTest::finish(QTcpSocket* socket) {
  // Disconnecting comes first because abort() changes the state and would otherwise call back into
  // this object.
  socket->disconnect(this);
  socket->abort();
  sockets_.erase(std::remove(sockets_.begin(), sockets_.end(), socket), sockets_.end());
  socket->deleteLater();  // the socket is inside its own signal here
}

void FrontSpeedTest::clear() {
  for (QTcpSocket* socket : sockets_) {
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
  sockets_.clear();
}

}  // namespace terminal
