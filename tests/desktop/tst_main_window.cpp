// The runner's top-level window around the view: it takes the view's title (the meeting's in a room) and comes back
// from being minimised when raised, as a click on a notification or a later start asks.
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include "main_window.h"

using namespace zelvaro;

class TestMainWindow : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void titleFollowsTheView() {
    QWindow top;
    top.setTitle(QStringLiteral("Zelvaro"));
    QWindow view;
    view.setTitle(QStringLiteral("Zelvaro"));
    keepMainWindowTitled(view);
    // The runner gives the view its parent after the module's entry has set the view up.
    view.setParent(&top);
    view.setTitle(QStringLiteral("Retro – Zelvaro"));
    QCOMPARE(top.title(), QStringLiteral("Retro – Zelvaro"));
    view.setTitle(QStringLiteral("Zelvaro"));
    QCOMPARE(top.title(), QStringLiteral("Zelvaro"));
  }

  void raisingRestoresAMinimisedWindow_data() {
    QTest::addColumn<Qt::WindowStates>("before");
    QTest::addColumn<Qt::WindowStates>("after");
    QTest::newRow("minimised") << Qt::WindowStates(Qt::WindowMinimized) << Qt::WindowStates(Qt::WindowNoState);
    QTest::newRow("minimised from maximised")
        << Qt::WindowStates(Qt::WindowMinimized | Qt::WindowMaximized) << Qt::WindowStates(Qt::WindowMaximized);
    QTest::newRow("maximised stays") << Qt::WindowStates(Qt::WindowMaximized) << Qt::WindowStates(Qt::WindowMaximized);
  }
  void raisingRestoresAMinimisedWindow() {
    QFETCH(Qt::WindowStates, before);
    QFETCH(Qt::WindowStates, after);
    QWindow top;
    QWindow view(&top);
    top.show();
    top.setWindowStates(before);
    raiseMainWindow(view);
    QCOMPARE(top.windowStates(), after);
    QVERIFY(top.isVisible());
  }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
