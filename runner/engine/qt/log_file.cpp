#include "log_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QString>
#include <atomic>
#include <memory>
#include <utility>

namespace zelvaro {
namespace {

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QMutex logMutex;
QFile* logFile = nullptr;
qint64 logBound = 0;  // 0: unbounded, instead of the previous handling
QtMessageHandler previousHandler = nullptr;
// Atomic because the crash handler reads it without taking logMutex; it is -1 while no file is
// open.
std::atomic<int> logDescriptor = -1;

// Readable by the user alone: the messages describe the user's meetings.
bool openLog(QFile& file) {
  if (!file.open(QIODevice::Append | QIODevice::Text, ownerOnly))
    return false;
  logDescriptor = file.handle();
  return true;
}

// Under logMutex. The full log becomes "<file>.1": the last two stretches are kept, never more.
void moveAside() {
  const QString path = logFile->fileName();
  // Cleared before the close, so a crash trace during the move never writes to a closed
  // descriptor.
  logDescriptor = -1;
  logFile->close();
  QFile::remove(path + QStringLiteral(".1"));
  QFile::rename(path, path + QStringLiteral(".1"));
  openLog(*logFile);
}

void writeMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // The previous handler is chained only for a bounded log; with a bound of 0, messages go to the
  // file alone.
  if (logBound > 0 && previousHandler != nullptr)
    previousHandler(type, context, message);
  const QByteArray line = qFormatLogMessage(type, context, message).toUtf8() + '\n';
  const QMutexLocker lock(&logMutex);
  // If the reopen in moveAside failed, the file stays closed and later messages are dropped.
  if (!logFile->isOpen())
    return;
  logFile->write(line);
  logFile->flush();
  // The check follows the write, so the file can pass the bound by one line: with a 2 MiB bound, a
  // line that takes it to 2097153 bytes triggers the move.
  if (logBound > 0 && logFile->size() > logBound)
    moveAside();
}

}  // namespace

QString defaultLogFile() {
#ifdef _WIN32
  const QString base = qEnvironmentVariable("LOCALAPPDATA");
#else
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  if (!QDir::isAbsolutePath(base))
    base = QDir::home().filePath(QStringLiteral(".local/state"));
#endif
  if (base.isEmpty())
    return {};
  return QDir(base).filePath(QStringLiteral("com.orlathe/zelvaro/zelvaro.log"));
}

bool writeMessagesTo(const QString& path, qint64 mostBytes) {
  const QString folder = QFileInfo(path).absolutePath();
  if (!QFileInfo::exists(folder) &&
      (!QDir().mkpath(folder) || !QFile::setPermissions(folder, ownerOnly | QFileDevice::ExeOwner)))
    return false;
  auto file = std::make_unique<QFile>(path);
  if (mostBytes > 0 && QFileInfo(path).size() > mostBytes) {
    QFile::remove(path + QStringLiteral(".1"));
    QFile::rename(path, path + QStringLiteral(".1"));
  }
  if (!openLog(*file))
    return false;
  const QMutexLocker lock(&logMutex);
  // Kept to the end of the process: messages may come until the very last moment.
  delete std::exchange(logFile, file.release());
  logBound = mostBytes;
  const QtMessageHandler previous = qInstallMessageHandler(writeMessage);
  // Without this check, a second call would store writeMessage as its own previous handler, and it
  // would call itself.
  if (previous != writeMessage)
    previousHandler = previous;
  return true;
}

int logFileDescriptor() {
  return logDescriptor;
}

}  // namespace zelvaro
