#pragma once

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace zelvaro::test {

// Relays TCP connections on a local port to another address, and can cut every relayed connection at once, the way
// a broken network or a server that dropped the client would.
class TcpRelay : public QObject {
 public:
  TcpRelay(QString host, quint16 port);
  quint16 port() const { return server_.serverPort(); }
  void cutAll();
  int accepted() const { return accepted_; }

 private:
  void relay(QTcpSocket* client);

  QTcpServer server_;
  QString host_;
  quint16 targetPort_;
  QList<QPointer<QTcpSocket>> sockets_;
  int accepted_ = 0;
};

}  // namespace zelvaro::test
