#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>
#include <functional>
#include <memory>

namespace zelvaro::test {

// The server side of one signaling connection, scripted by the test.
class FakeMediaConnection : public QObject {
  Q_OBJECT
 public:
  explicit FakeMediaConnection(QWebSocket* socket);

  QUrl requestUrl() const { return socket_->requestUrl(); }
  const QList<QJsonObject>& received() const { return received_; }  // every request frame, in arrival order
  QList<QString> receivedTexts;                                     // the same frames as sent on the wire

  void sendText(const QString& text);
  void sendBinary(const QByteArray& bytes);
  void sendJson(const QJsonObject& frame);
  void reply(int id, const QJsonValue& data);
  void replyError(int id, const QJsonValue& error);
  void notify(const QString& method, const QJsonValue& data);
  void closeWith(int code, const QString& reason);
  void drop();  // ends the TCP connection without a close frame

  bool isOpen() const;

 Q_SIGNALS:
  void requestReceived(const QJsonObject& request);
  void closed();

 private:
  std::unique_ptr<QWebSocket> socket_;
  QList<QJsonObject> received_;
};

// The media server's signaling endpoint on 127.0.0.1. `onRequest` answers each request; by default nothing
// answers, so replies can be sent late, out of order or never.
class FakeMediaServer : public QObject {
  Q_OBJECT
 public:
  FakeMediaServer();

  QUrl url(const QString& token = QStringLiteral("token")) const;  // ws://127.0.0.1:<port>/ws?token=<token>
  QString mediaUrl() const;                                        // ws://127.0.0.1:<port>, as a pass carries it

  QList<FakeMediaConnection*> connections;  // in connection order, owned by the server
  FakeMediaConnection* last() const { return connections.isEmpty() ? nullptr : connections.last(); }
  std::function<void(FakeMediaConnection&, const QJsonObject& request)> onRequest;

 Q_SIGNALS:
  void connected(FakeMediaConnection* connection);

 private:
  QWebSocketServer server_;
};

}  // namespace zelvaro::test
