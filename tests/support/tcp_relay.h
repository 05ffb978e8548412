#pragma once

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace zelvaro::test {

// Relays TCP connections on a local port to another address, and can cut every relayed connection at once, the way
// a broken network or a server that dropped the client would, or silence them, the way a NAT that forgot them or a
// server without power would (nothing arrives, not even a reset).
class TcpRelay : public QObject {
 public:
  TcpRelay(QString host, quint16 port);
  quint16 port() const { return server_.serverPort(); }
  void cutAll();
  // Relayed connections stop carrying bytes either way while they stay open; later connections are not affected.
  void silenceAll();
  int accepted() const { return accepted_; }

 private:
  void relay(QTcpSocket* client);

  QTcpServer server_;
  QString host_;
  quint16 targetPort_;
  QList<QPointer<QTcpSocket>> sockets_;
  QList<QPointer<QTcpSocket>> silenced_;
  int accepted_ = 0;
};

}  // namespace zelvaro::test
