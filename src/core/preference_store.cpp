#include "preference_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include "logging.h"
#ifdef Q_OS_WIN
#include "windows_settings_folder.h"
#endif

namespace zelvaro {

namespace {

// Replaces the file in one step (temporary file in the same folder, then rename) and keeps it private to the user:
// it holds host keys.
void writeFile(const QString& path, const QByteArray& bytes) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    qCWarning(lcSettings) << "cannot create the settings folder for" << path;
    return;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    qCWarning(lcSettings) << "cannot write" << path << file.errorString();
    return;
  }
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write(bytes);
  if (!file.commit())
    qCWarning(lcSettings) << "cannot write" << path << file.errorString();
}

}  // namespace

PreferenceStore::PreferenceStore(QString filePath) : path_(std::move(filePath)), thread_(std::make_unique<QThread>()) {
  readFile();
  thread_->setObjectName(QStringLiteral("settings-writer"));
  writer_ = new QObject;
  writer_->moveToThread(thread_.get());
  QObject::connect(thread_.get(), &QThread::finished, writer_, &QObject::deleteLater);
  thread_->start();
}

PreferenceStore::~PreferenceStore() {
  flush();
  thread_->quit();
  thread_->wait();
}

PreferenceStore& PreferenceStore::shared() {
  static PreferenceStore store(defaultFilePath());
  return store;
}

QString PreferenceStore::defaultFilePath() {
#ifdef Q_OS_WIN
  const QString folder = QString::fromStdWString(windowsSettingsFolder());
  if (folder.isEmpty())
    return {};
  return QDir(folder).filePath(fileName);
#else
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(fileName);
#endif
}

void PreferenceStore::readFile() {
  if (path_.isEmpty()) {
    persist_ = false;
    qCWarning(lcSettings) << "no settings folder could be determined - changes are kept for this run only";
    return;
  }
  QFile file(path_);
  if (!file.exists())
    return;
  if (!file.open(QIODevice::ReadOnly)) {
    persist_ = false;
    qCWarning(lcSettings) << "cannot read" << path_ << file.errorString() << "- changes are kept for this run only";
    return;
  }
  const QByteArray bytes = file.readAll();
  file.close();
  if (bytes.trimmed().isEmpty())
    return;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError)
    setAside("is not valid JSON");
  else if (!doc.isObject())
    setAside("does not hold a JSON object");
  else
    entries_ = doc.object();
}

void PreferenceStore::setAside(const char* why) {
  const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString aside = path_ + QStringLiteral(".corrupt-") + stamp;
  for (int n = 2; QFile::exists(aside); ++n)
    aside = path_ + QStringLiteral(".corrupt-%1-%2").arg(stamp).arg(n);
  if (QFile::rename(path_, aside)) {
    qCWarning(lcSettings) << path_ << why << "- moved to" << aside << "and starting with defaults";
  } else {
    persist_ = false;
    qCWarning(lcSettings) << path_ << why << "and cannot be moved aside - changes are kept for this run only";
  }
}

std::optional<QString> PreferenceStore::text(const QString& key) const {
  const QJsonValue value = entries_.value(keyPrefix + key);
  if (!value.isString())
    return std::nullopt;
  return value.toString();
}

void PreferenceStore::setText(const QString& key, const QString& value) {
  entries_.insert(keyPrefix + key, value);
  if (!persist_)
    return;
  QMetaObject::invokeMethod(
      writer_,
      [path = path_, bytes = QJsonDocument(entries_).toJson(QJsonDocument::Compact)] { writeFile(path, bytes); },
      Qt::QueuedConnection);
}

void PreferenceStore::flush() {
  QMetaObject::invokeMethod(
      writer_, [] {}, Qt::BlockingQueuedConnection);
}

}  // namespace zelvaro
