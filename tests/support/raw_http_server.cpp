/*
 * Listens on a free local port and, once each request's head has arrived, answers according to the
 * current `behaviour`: silence, an abort, the whole `response` followed by a close, or `response`
 * one byte per timer tick. `behaviour` and `response` are read only when a request is served, so a
 * test can change them between connections. `connections` counts every accepted socket, answered
 * or not.
 */
#include "raw_http_server.h"

namespace zelvaro::test {

RawHttpServer::RawHttpServer() {
  QObject::connect(&server_, &QTcpServer::newConnection, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      ++connections;
      socket->setParent(&server_);
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        // Answer once the request's head has arrived; the body does not matter here.
        if (!socket->property("served").toBool() && socket->peek(1 << 16).contains("\r\n\r\n")) {
          // The mark stops later readyRead signals on the same socket from serving it a second
          // time.
          socket->setProperty("served", true);
          serve(socket);
        }
      });
    }
  });
  // Port 0 lets the system pick a free port, which port() and address() read back.
  server_.listen(QHostAddress::LocalHost, 0);
}

QString RawHttpServer::address() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void RawHttpServer::serve(QTcpSocket* socket) {
  socket->readAll();
  switch (behaviour) {
    case Behaviour::Hang:
      return;
    case Behaviour::Drop:
      socket->abort();
      return;
    case Behaviour::Respond:
      socket->write(response);
      socket->disconnectFromHost();
      return;
    case Behaviour::Trickle: {
      // The timer is a child of the socket, and the slot's context is the socket, so ticking ends
      // when the socket goes.
      auto* timer = new QTimer(socket);
      // The offset is shared so each tick advances it: for a 3-byte response the ticks send bytes
      // 0, 1 and 2, and the fourth tick stops the timer.
      auto sent = std::make_shared<qsizetype>(0);
      QObject::connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent] {
        if (*sent >= response.size())
          return timer->stop();
        socket->write(response.mid((*sent)++, 1));
      });
      timer->start(trickleInterval);
      return;
    }
  }
}

QByteArray httpResponse(const QByteArray& status, const QList<QByteArray>& headers, const QByteArray& body) {
  QByteArray out = "HTTP/1.1 " + status + "\r\n";
  for (const QByteArray& header : headers)
    out += header + "\r\n";
  // For a 5-byte body this appends "Content-Length: 5" and "Connection: close", then the blank
  // line and the body.
  out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return out;
}

}  // namespace zelvaro::test
