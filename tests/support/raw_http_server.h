#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>

namespace zelvaro::test {

// A TCP server on 127.0.0.1 for replies QHttpServer cannot give safely: one that never comes, one that trickles in
// a byte at a time, a connection dropped, or exact bytes (any headers, or none).
class RawHttpServer {
 public:
  enum class Behaviour {
    Hang,     // read the request, never answer
    Trickle,  // send `response` one byte per `trickleInterval`
    Drop,     // close the connection once the request arrived
    Respond,  // send `response` at once, then close
  };

  RawHttpServer();

  QString address() const;  // "http://127.0.0.1:<port>"
  quint16 port() const { return server_.serverPort(); }

  Behaviour behaviour = Behaviour::Hang;
  QByteArray response;
  std::chrono::milliseconds trickleInterval{20};
  int connections = 0;

 private:
  void serve(QTcpSocket* socket);

  QTcpServer server_;
};

// A complete HTTP/1.1 response with the given status line tail ("200 OK"), headers and body.
QByteArray httpResponse(const QByteArray& status, const QList<QByteArray>& headers, const QByteArray& body);

}  // namespace zelvaro::test
