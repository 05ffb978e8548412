#include "fuzz_support.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

namespace zelvaro::fuzz {

void startQt() {
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  // Never destroyed: it must outlive every static that libFuzzer's exit runs down.
  new QCoreApplication(argc, argv);
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

QByteArray bytes(const uint8_t* data, size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

void check(bool holds, const char* property) {
  if (holds)
    return;
  std::fprintf(stderr, "property does not hold: %s\n", property);
  std::abort();
}

}  // namespace zelvaro::fuzz
