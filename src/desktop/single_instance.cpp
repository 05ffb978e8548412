#include "single_instance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>

#include "logging.h"

namespace zelvaro {

namespace {

constexpr auto streamVersion = QDataStream::Qt_6_4;
// Far beyond a link: whoever sends more is not a start of this program.
constexpr qint64 mostBytes = 64 * 1024;
// A start that connects and says nothing is dropped after this long.
constexpr int readTimeoutMs = 5000;
constexpr char confirmation = '\1';

}  // namespace

QString SingleInstance::nameFor(const QString& settingsFile) {
  const QByteArray path = QFileInfo(settingsFile).absoluteFilePath().toUtf8();
  return QStringLiteral("zelvaro-") +
         QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(16));
}

SingleInstance::SingleInstance(Place place, QObject* parent) : QObject(parent), place_(std::move(place)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::handOffOrListen(const QStringList& arguments, int timeoutMs) {
  // Two starts at once take turns: the second finds the first listening, and neither replaces the other's address.
  QLockFile lock(place_.lockFile);
  lock.setStaleLockTime(0);  // held by a program that ended: taken over; else waited for
  if (!lock.tryLock(timeoutMs))
    qCDebug(lcCore) << "cannot lock" << place_.lockFile << "- going on without it";
  if (handOff(arguments, timeoutMs))
    return true;
  listen();
  return false;
}

bool SingleInstance::handOff(const QStringList& arguments, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(place_.address);
  if (!socket.waitForConnected(timeoutMs))
    return false;
  letRunningInstanceComeForward();
  QByteArray message;
  QDataStream fields(&message, QIODevice::WriteOnly);
  fields.setVersion(streamVersion);
  fields << arguments;
  QDataStream out(&socket);
  out.setVersion(streamVersion);
  out << message;
  QElapsedTimer waited;
  waited.start();
  while (socket.bytesToWrite() > 0 && waited.elapsed() < timeoutMs)
    socket.waitForBytesWritten(int(timeoutMs - waited.elapsed()));
  while (socket.bytesAvailable() == 0 && waited.elapsed() < timeoutMs && socket.state() == QLocalSocket::ConnectedState)
    socket.waitForReadyRead(int(qMax<qint64>(1, timeoutMs - waited.elapsed())));
  char answer = 0;
  if (!socket.getChar(&answer) || answer != confirmation) {
    qCWarning(lcCore) << "the running Zelvaro did not answer: this one runs by itself";
    return false;
  }
  return true;
}

bool SingleInstance::listen() {
  auto* server = new QLocalServer(this);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  // Nothing answered at the address: what is there was left by a program that ended without removing it.
  QLocalServer::removeServer(place_.address);
  if (!server->listen(place_.address)) {
    qCDebug(lcCore) << "cannot listen for later starts at" << place_.address << server->errorString();
    delete server;
    return false;
  }
  server_ = server;
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
  return true;
}

void SingleInstance::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
    QTimer::singleShot(readTimeoutMs, socket, [socket] { socket->abort(); });
    read(socket);
  }
}

void SingleInstance::read(QLocalSocket* socket) {
  if (socket->bytesAvailable() > mostBytes)
    return socket->abort();
  QDataStream in(socket);
  in.setVersion(streamVersion);
  in.startTransaction();
  QByteArray message;
  in >> message;
  if (!in.commitTransaction())
    return;  // more to come
  QStringList arguments;
  QDataStream fields(message);
  fields.setVersion(streamVersion);
  fields >> arguments;
  if (fields.status() != QDataStream::Ok)
    return socket->abort();
  socket->putChar(confirmation);
  socket->flush();
  socket->disconnectFromServer();
  Q_EMIT argumentsReceived(arguments);
}

}  // namespace zelvaro
