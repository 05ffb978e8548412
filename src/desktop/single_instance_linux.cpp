#include <QDir>
#include <QStandardPaths>

#include "single_instance.h"

namespace zelvaro {

// The runtime folder is the user's alone (0700; Qt makes one so when the session has none), so no other user can
// reach the socket; the socket itself is made for its owner only as well.
SingleInstance::Place SingleInstance::placeFor(const QString& settingsFile) {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty())
    return {};
  const QString name = nameFor(settingsFile);
  return {QDir(runtime).filePath(name + QStringLiteral(".socket")),
          QDir(runtime).filePath(name + QStringLiteral(".lock"))};
}

// Any program may raise its window on X11; the window manager has the last word.
void SingleInstance::letRunningInstanceComeForward() {}

}  // namespace zelvaro
