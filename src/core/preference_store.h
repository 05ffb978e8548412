#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QThread;
class QObject;

namespace zelvaro {

// The per-user key-value store behind Settings: one JSON object in one file, read once when opened. Reads come from
// the in-memory copy; each write changes the copy at once and, on a background thread in call order, merges its one
// key into the file as it is on disk then (under a lock file), so that a key another program wrote meanwhile is kept.
// Keys are stored with a fixed prefix; members without it are kept as they are.
class PreferenceStore {
 public:
  // Opens the store at `filePath`, reading the file now. A file that does not hold a JSON object is moved aside
  // (nothing is lost) and the store starts empty.
  explicit PreferenceStore(QString filePath);
  ~PreferenceStore();  // waits for the writes already started
  PreferenceStore(const PreferenceStore&) = delete;
  PreferenceStore& operator=(const PreferenceStore&) = delete;

  // The process-wide store in the user's application-data folder, opened on first use.
  static PreferenceStore& shared();
  static QString defaultFilePath();

  std::optional<QString> text(const QString& key) const;  // none when absent or not a text
  void setText(const QString& key, const QString& value);
  // The key's new value from its current one (none when absent or not a text). Runs twice, on the in-memory copy now
  // and on the file's value at the write, from another thread: it must depend on its argument alone.
  using Change = std::function<QString(const std::optional<QString>& current)>;
  void update(const QString& key, Change change);

  // Blocks until every write started so far is on disk.
  void flush();

  QString filePath() const { return path_; }

  static constexpr auto keyPrefix = QLatin1StringView("zelvaro.");
  static constexpr auto fileName = QLatin1StringView("settings.json");

 private:
  void readFile();
  void setAside(const char* why);

  QString path_;
  QJsonObject entries_;
  bool persist_ = true;  // false when the file on disk could not be read and must not be overwritten
  std::unique_ptr<QThread> thread_;
  QObject* writer_ = nullptr;  // lives in thread_
};

}  // namespace zelvaro
