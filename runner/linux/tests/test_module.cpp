// A stand-in application module for the engine's and the program's tests: it reports the arguments its entry
// receives, on the view and on standard output, and fails when one of them is "fail".
#include <QQuickView>
#include <cstdio>

#include "zelvaro_module.h"

extern "C" Q_DECL_EXPORT bool zelvaro_module_main(QQuickView* view, const QStringList* arguments) {
  view->setProperty("entryArguments", *arguments);
  std::printf("arguments=%lld\n", static_cast<long long>(arguments->size()));
  for (const QString& argument : *arguments)
    std::printf("argument=%s\n", argument.toUtf8().constData());
  std::fflush(stdout);
  return !arguments->contains(QStringLiteral("fail"));
}

// An entry chosen by name instead of the default one.
extern "C" Q_DECL_EXPORT bool other_entry(QQuickView* view, const QStringList*) {
  view->setProperty("entry", QStringLiteral("other"));
  return true;
}
