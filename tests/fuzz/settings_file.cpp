// The settings file: whatever bytes the user's settings.json holds when the program starts.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "fuzz_support.h"
#include "preference_store.h"
#include "settings.h"

using namespace zelvaro;

namespace {
// Removed with what it holds when the run ends. In memory where there is a tmpfs: the store's writes are synced to
// disk, which would otherwise bound the executions.
QTemporaryDir& folder() {
  const QString shm = QStringLiteral("/dev/shm");
  static QTemporaryDir dir((QDir(shm).exists() ? shm : QDir::tempPath()) + QStringLiteral("/zelvaro-fuzz-XXXXXX"));
  return dir;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::startQt();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString path = folder().filePath(QStringLiteral("settings.json"));
  {
    QFile file(path);
    fuzz::check(file.open(QIODevice::WriteOnly) && file.write(fuzz::bytes(data, size)) == qint64(size),
                "the input is written to the settings file");
  }
  {
    PreferenceStore store(path);
    Settings settings(store);
    const QString server = settings.server();
    settings.name();
    settings.hostKey(server, QStringLiteral("abc-defg-hij"));
    // A key written next to whatever the file held is read back, and stays with its server when the server changes.
    settings.setHostKey(server, QStringLiteral("abc-defg-hij"), QStringLiteral("fuzz-key"));
    fuzz::check(settings.hostKey(server, QStringLiteral("abc-defg-hij")) == QStringLiteral("fuzz-key"),
                "a host key just stored is read back");
    settings.setServer(QStringLiteral("https://other.example/"));
    fuzz::check(settings.server() == QStringLiteral("https://other.example"), "the new server is stored trimmed");
    fuzz::check(settings.hostKey(server, QStringLiteral("abc-defg-hij")) == QStringLiteral("fuzz-key"),
                "a host key stays with its server when the server changes");
  }
  // A file that could not be read is set aside beside it: the next input starts from an empty folder.
  QDir dir(folder().path());
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
    dir.remove(name);
  return 0;
}
