// Push-to-talk's key handling in a real window: what Space does by the focused item, repeats of a held key, and a
// microphone muted elsewhere while Space is held.
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

#include "push_to_talk.h"

using namespace zelvaro;

// Sends Space key events to a real Quick window; init builds a new window for each data row, so
// focus starts fresh.
class TestPushToTalk : public QObject {
  Q_OBJECT

  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;

 private Q_SLOTS:
  void init() {
    QQmlComponent component(&engine);
    // Three focus targets: a plain item, a text field and a button, chosen by each row's focus
    // column.
    component.setData(R"(
      import QtQuick
      import QtQuick.Controls
      Window {
        width: 200; height: 200
        Column {
          Item { objectName: "plain"; width: 10; height: 10 }
          TextField { objectName: "field" }
          Button { objectName: "button"; text: "B" }
        }
      })",
                      QUrl());
    // create() yields null on a QML error, and the check below then prints the component's errors.
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    QVERIFY2(window, qPrintable(component.errorString()));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  }

  // Destroys the window before the next row's init builds another.
  void cleanup() { window.reset(); }

  // Keys: P press, R release, p and r their repeats, M the microphone muted elsewhere. `after`: the microphone after
  // each, 1 on, 0 off.
  void spaceHoldsTheMicrophoneOpen_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("micOn");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("after");
    // Repeats while the key is held keep the microphone on, and only the final real release
    // switches it off.
    QTest::newRow("held with repeats") << "plain" << false << "PprprpR"
                                       << "1111110";
    // A second press during the hold changes nothing, and the one release ends it.
    QTest::newRow("a second press before the release") << "plain" << false << "PPR"
                                                       << "110";
    // A repeat with no press before it starts no hold.
    QTest::newRow("a lone repeat") << "plain" << false << "prR"
                                   << "000";
    // The release restores the state from before the press, so a microphone already on stays on.
    QTest::newRow("already talking") << "plain" << true << "PR"
                                     << "11";
    // A mute during the hold is kept: the release does not switch the microphone back on.
    QTest::newRow("muted meanwhile") << "plain" << false << "PMR"
                                     << "100";
    QTest::newRow("typing") << "field" << false << "PR"
                            << "00";
    QTest::newRow("a focused button") << "button" << false << "PR"
                                      << "00";
  }
  void spaceHoldsTheMicrophoneOpen() {
    QFETCH(QString, focus);
    QFETCH(bool, micOn);
    QFETCH(QString, keys);
    QFETCH(QString, after);
    auto* item = window->findChild<QQuickItem*>(focus);
    QVERIFY(item);
    item->forceActiveFocus();
    QTRY_VERIFY(item->hasActiveFocus());
    PushToTalk talk;
    talk.setWindow(window.get());
    talk.setMicOn(micOn);
    // The meeting's part: the toggle switches the microphone.
    connect(&talk, &PushToTalk::toggleMic, &talk, [&talk] { talk.setMicOn(!talk.micOn()); });
    QString seen;
    for (const QChar key : keys) {
      if (key == QLatin1Char('M')) {
        talk.setMicOn(false);
      } else {
        // Upper and lower case share the event type; lower case is sent as an autorepeat through
        // the last QKeyEvent argument.
        const bool press = key.toUpper() == QLatin1Char('P');
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier,
                        QStringLiteral(" "), key.isLower());
        QCoreApplication::sendEvent(window.get(), &event);
      }
      // Records the state after each key in the same 1/0 code as the after column.
      seen += talk.micOn() ? QLatin1Char('1') : QLatin1Char('0');
    }
    QCOMPARE(seen, after);
    // Whatever the row, no hold remains after its last key.
    QVERIFY(!talk.holding());
  }
};

QTEST_MAIN(TestPushToTalk)
#include "tst_push_to_talk.moc"
