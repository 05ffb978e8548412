/*
 * Accepts connections on a free local port and pairs each with a new upstream socket to the
 * target, piping bytes both ways and passing disconnects across. Every relayed socket is tracked
 * by QPointer: silenceAll marks the current ones to swallow what they read, and cutAll aborts
 * them.
 */
#include "tcp_relay.h"

namespace zelvaro::test {

TcpRelay::TcpRelay(QString host, quint16 port) : host_(std::move(host)), targetPort_(port) {
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* client = server_.nextPendingConnection())
      relay(client);
  });
  server_.listen(QHostAddress::LocalHost);
}

void TcpRelay::relay(QTcpSocket* client) {
  ++accepted_;
  auto* upstream = new QTcpSocket(this);
  client->setParent(this);
  sockets_ << client << upstream;
  const auto pipe = [this](QTcpSocket* from, QTcpSocket* to) {
    // The receiving socket is the slot's context, so piping stops once it is destroyed; a silenced
    // socket's bytes are still read so that nothing arrives later.
    QObject::connect(from, &QTcpSocket::readyRead, to, [this, from, to] {
      if (silenced_.contains(from))
        from->readAll();
      else
        to->write(from->readAll());
    });
    QObject::connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
  };
  pipe(client, upstream);
  pipe(upstream, client);
  upstream->connectToHost(host_, targetPort_);
}

void TcpRelay::silenceAll() {
  silenced_ << sockets_;
}

void TcpRelay::cutAll() {
  // Emptying the list first means connections accepted afterwards are tracked afresh; QPointer
  // skips sockets already deleted.
  for (const QPointer<QTcpSocket>& socket : std::exchange(sockets_, {}))
    if (socket)
      socket->abort();
}

}  // namespace zelvaro::test
