#pragma once

#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

class QThread;
class QObject;

namespace zelvaro {

// The per-user key-value store behind Settings: one JSON object in one file, read once when opened. Reads come from
// the in-memory copy; each write changes the copy at once and rewrites the whole file on a background thread, in
// call order. Keys are stored with a fixed prefix; members without it are kept as they are.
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
