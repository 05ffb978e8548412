#include "log_file.h"

#include <QFile>
#include <QMutex>
#include <QString>
#include <memory>
#include <utility>

namespace zelvaro {
namespace {

QMutex logMutex;
QFile* logFile = nullptr;

void writeMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const QByteArray line = qFormatLogMessage(type, context, message).toUtf8() + '\n';
  const QMutexLocker lock(&logMutex);
  logFile->write(line);
  logFile->flush();
}

}  // namespace

bool writeMessagesTo(const QString& path) {
  auto file = std::make_unique<QFile>(path);
  // Readable by the user alone: the messages describe the user's meetings.
  if (!file->open(QIODevice::Append | QIODevice::Text, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    return false;
  const QMutexLocker lock(&logMutex);
  // Kept to the end of the process: messages may come until the very last moment.
  delete std::exchange(logFile, file.release());
  qInstallMessageHandler(writeMessage);
  return true;
}

}  // namespace zelvaro
