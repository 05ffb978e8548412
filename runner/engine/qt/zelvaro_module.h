// What the Qt engine finds in a module library: one entry, called with the view the engine hosts.
#pragma once

#include <QStringList>

class QQuickView;

// The entry's name when the engine is given none.
#define ZELVARO_MODULE_DEFAULT_ENTRY "zelvaro_module_main"

extern "C" {
// Puts the module's root into the view; false when it cannot, which makes the view controller fail.
using ZelvaroModuleEntry = bool (*)(QQuickView* view, const QStringList* arguments);
}
