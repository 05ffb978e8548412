#pragma once

#include <QStringList>

class QQuickView;

namespace zelvaro {

// Chooses the locale and the Material style with the brand colours as every control's default; must run before the
// first control is created.
void prepareToolkit();

// The module's entry: hands the arguments to the instance already running and ends the process if there is one;
// else makes the system's request to end quit the application, prepares the toolkit, loads the settings, keeps the
// meeting named by the arguments (a code or link) for the home screen, puts the root view into `view` and gives the
// top-level window its title. Returns false when the root view cannot be loaded.
bool appMain(QQuickView& view, const QStringList& arguments);

}  // namespace zelvaro
