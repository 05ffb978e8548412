// A process that ends while the DTLS certificate is still being made ends cleanly (it used to crash in OpenSSL's
// exit handler now and then, so it is tried many times).
#include <QProcess>
#include <QTest>

class EarlyExitTest : public QObject {
  Q_OBJECT

 private slots:
  void endsCleanlyWhileTheCertificateIsMade() {
    for (int attempt = 0; attempt < 10; ++attempt) {
      QProcess process;
      process.start(QStringLiteral(WARM_UP_AND_EXIT), {});
      QVERIFY(process.waitForFinished(30000));
      QCOMPARE(process.exitStatus(), QProcess::NormalExit);
      QCOMPARE(process.exitCode(), 0);
    }
  }
};

QTEST_GUILESS_MAIN(EarlyExitTest)
#include "tst_early_exit.moc"
