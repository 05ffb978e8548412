#include <QCoroTimer>
#include <QTest>
#include <memory>

#include "serial_queue.h"
#include "test_support.h"

using namespace zelvaro::media::gst;
using namespace std::chrono_literals;

namespace {

// Owns a queue, as a transport does; its steps may hold the last reference to it.
struct Owner {
  SerialQueue queue;
  QStringList* log = nullptr;
  ~Owner() { *log << QStringLiteral("owner gone"); }
};

}  // namespace

class TestSerialQueue : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void stepsRunOneAfterAnotherAndAFailureDoesNotStopTheRest() {
    SerialQueue queue;
    QStringList log;
    for (const QString& name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
      queue.add([&log, name]() -> QCoro::Task<> {
        log << name + QStringLiteral(" starts");
        co_await QCoro::sleepFor(5ms);
        log << name + QStringLiteral(" ends");
        if (name == QLatin1StringView("a"))
          throw std::runtime_error("refused");
      });
    QTRY_COMPARE(log.size(), 6);
    QCOMPARE(log, (QStringList{"a starts", "a ends", "b starts", "b ends", "c starts", "c ends"}));
  }

  // Run under AddressSanitizer: the queue's own state must outlive an owner freed by the step that runs.
  void theOwnerMayGoWithTheStepThatRuns_data() {
    QTest::addColumn<bool>("fails");
    QTest::newRow("the step completes") << false;
    QTest::newRow("the step fails") << true;
  }
  void theOwnerMayGoWithTheStepThatRuns() {
    QFETCH(bool, fails);
    QStringList log;
    auto owner = std::make_shared<Owner>();
    owner->log = &log;
    bool laterStepRan = false;
    owner->queue.add([last = owner, fails]() -> QCoro::Task<> {
      co_await QCoro::sleepFor(5ms);
      if (fails)
        throw std::runtime_error("refused");
    });
    owner->queue.add([&laterStepRan]() -> QCoro::Task<> {
      laterStepRan = true;
      co_return;
    });
    owner.reset();
    QTRY_COMPARE(log, QStringList{"owner gone"});
    QTest::qWait(20);
    QVERIFY(!laterStepRan);  // dropped with the queue
  }
};

QTEST_GUILESS_MAIN(TestSerialQueue)
#include "tst_serial_queue.moc"
