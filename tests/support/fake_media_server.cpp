/*
 * Scripts the signaling side of a media server for tests. A QWebSocketServer on the loopback
 * address hands each new socket to a FakeMediaConnection, which records every text frame, parses
 * it as JSON and emits it, and the server passes that on to onRequest along with the connection.
 * Answers go back as compact JSON frames, shaped by reply, replyError and notify.
 */
#include "fake_media_server.h"

#include <QJsonDocument>

namespace zelvaro::test {

FakeMediaConnection::FakeMediaConnection(QWebSocket* socket) : socket_(socket) {
  // Text that is not a JSON object is still recorded: fromJson then gives an empty object, so
  // received_ and receivedTexts keep the same length and order.
  connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
    receivedTexts.append(text);
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    received_.append(frame);
    Q_EMIT requestReceived(frame);
  });
  connect(socket, &QWebSocket::disconnected, this, &FakeMediaConnection::closed);
}

void FakeMediaConnection::sendText(const QString& text) {
  socket_->sendTextMessage(text);
}

void FakeMediaConnection::sendBinary(const QByteArray& bytes) {
  socket_->sendBinaryMessage(bytes);
}

void FakeMediaConnection::sendJson(const QJsonObject& frame) {
  sendText(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void FakeMediaConnection::reply(int id, const QJsonValue& data) {
  sendJson({{"id", id}, {"ok", true}, {"data", data}});
}

void FakeMediaConnection::replyError(int id, const QJsonValue& error) {
  sendJson({{"id", id}, {"ok", false}, {"error", error}});
}

void FakeMediaConnection::notify(const QString& method, const QJsonValue& data) {
  sendJson({{"notification", true}, {"method", method}, {"data", data}});
}

void FakeMediaConnection::closeWith(int code, const QString& reason) {
  socket_->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
}

void FakeMediaConnection::drop() {
  socket_->abort();
}

bool FakeMediaConnection::isOpen() const {
  return socket_->state() == QAbstractSocket::ConnectedState;
}

FakeMediaServer::FakeMediaServer() : server_(QStringLiteral("fake-media"), QWebSocketServer::NonSecureMode) {
  connect(&server_, &QWebSocketServer::newConnection, this, [this] {
    // One newConnection signal can stand for several pending sockets, so the loop drains them
    // until nextPendingConnection returns null.
    while (QWebSocket* socket = server_.nextPendingConnection()) {
      auto* connection = new FakeMediaConnection(socket);
      // Parenting to the server ties each connection's life to it, and the connection owns its
      // socket through a unique_ptr.
      connection->setParent(this);
      connections.append(connection);
      connect(connection, &FakeMediaConnection::requestReceived, this, [this, connection](const QJsonObject& request) {
        if (onRequest)
          onRequest(*connection, request);
      });
      Q_EMIT connected(connection);
    }
  });
  // Port 0 lets the system pick a free port, which url and mediaUrl read back through serverPort.
  server_.listen(QHostAddress::LocalHost, 0);
}

QUrl FakeMediaServer::url(const QString& token) const {
  // The token is percent-encoded, so characters such as '&' or '=' stay inside the query value.
  return QUrl(mediaUrl() + QStringLiteral("/ws?token=") + QString::fromLatin1(QUrl::toPercentEncoding(token)));
}

QString FakeMediaServer::mediaUrl() const {
  return QStringLiteral("ws://127.0.0.1:%1").arg(server_.serverPort());
}

}  // namespace zelvaro::test
