#pragma once

#include <QStringList>

class QQuickView;

namespace zelvaro {

// Chooses the locale and the Material style with the brand colours as every control's default; must run before the
// first control is created.
void prepareToolkit();

// The module's entry: makes termination signals quit the application (Unix), prepares the toolkit, loads the
// settings, keeps the meeting named by the arguments (a code or link) for the home screen and puts the root view into
// `view`. Returns false when the root view cannot be loaded.
bool appMain(QQuickView& view, const QStringList& arguments);

}  // namespace zelvaro
