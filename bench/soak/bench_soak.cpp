// The soak benchmark's client in either role; bench/soak/soak.sh runs one that stays and several that come and go.
// See README.md here. Usage: bench_soak stay|churn --server URL [...]
#include <QGuiApplication>

#include "options.h"
#include "roles.h"
#include "stop_request.h"
#include "test_support.h"

using namespace zelvaro;

int main(int argc, char** argv) {
  // Nothing is drawn: pictures reach video sinks as they reach the room's tiles. Sharing a screen needs "xcb".
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const std::optional<bench::Options> options = bench::parseOptions(QCoreApplication::arguments());
  if (!options)
    return 2;
  bench::watchStopSignals();
  if (options->role == QLatin1StringView("stay"))
    return test::run(bench::stay(*options));
  return test::run(bench::churn(*options));
}
