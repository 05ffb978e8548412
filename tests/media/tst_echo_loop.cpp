#include <QtTest>
#include <cmath>

#include "echo_scenario.h"

using namespace zelvaro::test;

// The far end's voice, played through the speakers and heard again by the microphone, does not go back to the far
// end; the near end's voice does, while both talk too. Real time: about 12 s.
class TestEchoLoop : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void theFarEndDoesNotHearItself() {
    EchoScenario scenario;
    scenario.room.delay = std::chrono::milliseconds(200);
    scenario.farAloneSeconds = 5;
    scenario.bothSeconds = 2.5;
    scenario.nearAloneSeconds = 2;
    scenario.noiseSeconds = 0;
    const EchoFigures figures = measureEcho(playEchoScenario(scenario));
    const QString seen = QStringLiteral(
                             "echo %1 dBFS, ERLE %2 dB, converged after %3 s, near end kept %4 dB, noise "
                             "reduced %5 dB")
                             .arg(figures.echoDbfs)
                             .arg(figures.erleDb)
                             .arg(figures.convergenceSeconds)
                             .arg(figures.nearKeptDb)
                             .arg(figures.noiseReductionDb);
    qInfo().noquote() << seen;
    // The loop really brought the far end back, as loud as a voice; the canceller took it out (bench/echo: above
    // 40 dB); and not by muting the microphone while the near end talks over the far end (bench/echo: -5 to -8 dB).
    QVERIFY2(figures.echoDbfs > -35, qPrintable(seen));
    QVERIFY2(figures.erleDb >= 15, qPrintable(seen));
    QVERIFY2(std::isfinite(figures.nearKeptDb) && figures.nearKeptDb > -10, qPrintable(seen));
  }
};

QTEST_GUILESS_MAIN(TestEchoLoop)
#include "tst_echo_loop.moc"
