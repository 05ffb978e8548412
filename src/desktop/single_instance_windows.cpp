#include <windows.h>

#include <QDir>

#include "single_instance.h"

namespace zelvaro {

// A pipe named after the settings file, which lies in the user's own profile; Qt opens the pipe to its owner alone.
// The lock file sits in the user's temporary folder.
SingleInstance::Place SingleInstance::placeFor(const QString& settingsFile) {
  const QString name = nameFor(settingsFile);
  return {name, QDir::temp().filePath(name + QStringLiteral(".lock"))};
}

// The start in front hands the foreground on: without this, Windows only flashes the running one's taskbar button.
void SingleInstance::letRunningInstanceComeForward() {
  AllowSetForegroundWindow(ASFW_ANY);
}

}  // namespace zelvaro
