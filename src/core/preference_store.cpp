/*
 * Keeps the user's settings as one JSON object, held in memory and in one file, with writes done
 * on a dedicated thread. The constructor reads the file once: a file it cannot open turns
 * persistence off, and one holding bad JSON is renamed aside. update changes the in-memory copy at
 * once, then queues a merge on writer_, which lives in thread_, so merges run one at a time in
 * call order. Each merge takes a lock file, rereads the file, applies the same change to that
 * key's value on disk and replaces the file in one step. flush and the destructor wait for queued
 * merges.
 */
#include "preference_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include "logging.h"
#ifdef Q_OS_WIN
#include "windows_settings_folder.h"
#endif

namespace zelvaro {

namespace {

// Another program's write takes this long at most; past it the merge goes ahead.
constexpr int lockWaitMs = 2000;

std::optional<QString> textOf(const QJsonObject& entries, const QString& key) {
  const QJsonValue value = entries.value(PreferenceStore::keyPrefix + key);
  if (!value.isString())
    return std::nullopt;
  return value.toString();
}

// Replaces the file in one step (temporary file in the same folder, then rename) and keeps it private to the user:
// it holds host keys.
void writeFile(const QString& path, const QByteArray& bytes) {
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

// Applies one key's change to the file as it is now. A file that cannot be read as an object (gone bad since it was
// opened) is replaced by what this program holds, `held`, as before the merge existed.
void mergeIntoFile(const QString& path, const QString& key, const PreferenceStore::Change& change,
                   const QJsonObject& held) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    qCWarning(lcSettings) << "cannot create the settings folder for" << path;
    return;
  }
  QLockFile lock(path + QStringLiteral(".lock"));
  // A lock not obtained in time is only logged; the merge still goes ahead, so a stuck lock does
  // not hold this write back.
  if (!lock.tryLock(lockWaitMs))
    qCWarning(lcSettings) << "another program holds" << lock.fileName() << "- writing without it";
  QJsonObject entries;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = file.readAll();
    file.close();
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    // An object is merged into; other non-blank bytes are replaced by held; a blank file or no
    // file at all starts from an empty object.
    if (doc.isObject())
      entries = doc.object();
    else if (!bytes.trimmed().isEmpty())
      entries = held;
  } else if (file.exists()) {
    // The file exists but cannot be opened, so held is written instead of an object holding this
    // one key.
    entries = held;
  }
  // The change runs again here on the value now in the file, and every other member read from the
  // file is kept as it is on disk.
  entries.insert(PreferenceStore::keyPrefix + key, change(textOf(entries, key)));
  writeFile(path, QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

}  // namespace

PreferenceStore::PreferenceStore(QString filePath) : path_(std::move(filePath)), thread_(std::make_unique<QThread>()) {
  readFile();
  thread_->setObjectName(QStringLiteral("settings-writer"));
  // writer_ has no parent; the connection below deletes it through deleteLater when the thread
  // finishes.
  writer_ = new QObject;
  writer_->moveToThread(thread_.get());
  QObject::connect(thread_.get(), &QThread::finished, writer_, &QObject::deleteLater);
  thread_->start();
}

PreferenceStore::~PreferenceStore() {
  // Queued merges run before quit stops the event loop, because flush blocks until the writer
  // thread reaches its empty call.
  flush();
  thread_->quit();
  thread_->wait();
}

// A function-local static, built on the first call and destroyed at exit, when its destructor
// flushes pending writes.
PreferenceStore& PreferenceStore::shared() {
  static PreferenceStore store(defaultFilePath());
  return store;
}

QString PreferenceStore::defaultFilePath() {
#ifdef Q_OS_WIN
  const QString folder = QString::fromStdWString(windowsSettingsFolder());
  // An empty path makes readFile turn persistence off.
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
  // A missing file is a fresh start: persistence stays on and the first merge creates the file.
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
  // Adds -2, -3 and so on until no file of that name exists, so two set-asides within the same
  // second do not collide.
  for (int n = 2; QFile::exists(aside); ++n)
    aside = path_ + QStringLiteral(".corrupt-%1-%2").arg(stamp).arg(n);
  if (QFile::rename(path_, aside)) {
    qCWarning(lcSettings) << path_ << why << "- moved to" << aside << "and starting with defaults";
  } else {
    // The bad file could not be moved, and writing over it would destroy it, so nothing is written
    // this run.
    persist_ = false;
    qCWarning(lcSettings) << path_ << why << "and cannot be moved aside - changes are kept for this run only";
  }
}

std::optional<QString> PreferenceStore::text(const QString& key) const {
  return textOf(entries_, key);
}

void PreferenceStore::setText(const QString& key, const QString& value) {
  update(key, [value](const std::optional<QString>&) { return value; });
}

void PreferenceStore::update(const QString& key, Change change) {
  // The in-memory copy changes before the write is queued, so text() returns the new value at
  // once.
  entries_.insert(keyPrefix + key, change(text(key)));
  if (!persist_)
    return;
  // held is a copy of entries_ as it stands after this change; mergeIntoFile uses it only if the
  // file has gone bad by then.
  QMetaObject::invokeMethod(
      writer_,
      [path = path_, key, change = std::move(change), held = entries_] { mergeIntoFile(path, key, change, held); },
      Qt::QueuedConnection);
}

void PreferenceStore::flush() {
  // An empty call queued behind every merge; BlockingQueuedConnection returns only after the
  // writer thread has run it.
  QMetaObject::invokeMethod(
      writer_, [] {}, Qt::BlockingQueuedConnection);
}

}  // namespace zelvaro
