#pragma once

#include <QCoroTask>
#include <QElapsedTimer>
#include <QJsonValue>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "one_shot.h"
#include "ordered_json.h"
#include "signaling_error.h"
#include "timings.h"

namespace zelvaro {

// The message channel to the media server: JSON requests matched to their replies by id, notifications handed to
// one handler, and the end of the connection reported to one close handler. One Signaling per connection.
class Signaling : public QObject {
  Q_OBJECT
 public:
  using NotificationHandler = std::function<void(const QString& method, const QJsonValue& data)>;
  using CloseHandler = std::function<void(std::optional<int> code, std::optional<QString> reason)>;

  // Connects to a complete ws/wss URL; fails with a SignalingError when it cannot. The channel
  // is deleted later from the event loop once the last reference goes, so handlers may drop it safely. An open
  // channel pings the server and counts as dropped when it hears nothing for timings.signalingSilence.
  static QCoro::Task<std::shared_ptr<Signaling>> open(QUrl url, Timings timings = {});

  // Sends a request ("data" null when none) and returns the reply's "data"; fails with SignalingError.
  QCoro::Task<QJsonValue> request(QString method, QJsonValue data = QJsonValue::Null);
  // The same with an object payload whose members go out in the given order.
  QCoro::Task<QJsonValue> request(QString method, OrderedMembers data);

  // Ends the connection from this side. onClose is not called; waiting requests fail on their own time limit.
  // When the server ends it, onClose runs before any waiting request learns of it, so the close decides first.
  void close();

  bool closed() const { return closed_; }

  NotificationHandler onNotification = [](const QString&, const QJsonValue&) {};
  CloseHandler onClose = [](std::optional<int>, std::optional<QString>) {};

  ~Signaling() override;

 private:
  using ReplySlot = OneShot<QJsonValue>;

  explicit Signaling(const Timings& timings);
  QCoro::Task<QJsonValue> _request(QString method, QByteArray data);
  void _onMessage(const QString& text);
  void _onDone();
  void _probe();

  QWebSocket channel;
  std::chrono::milliseconds requestLimit;
  std::chrono::milliseconds pingInterval;
  std::chrono::milliseconds silenceLimit;  // how long a ping may wait for any answer
  QTimer liveness;
  QElapsedTimer unanswered;  // since the first ping sent after the server was last heard; invalid while none waits
  QElapsedTimer sinceProbe;  // since the last liveness tick
  int nextId = 1;
  std::map<int, ReplySlot::Ptr> pending;
  bool closed_ = false;
  bool closeFrameReceived = false;
};

}  // namespace zelvaro
