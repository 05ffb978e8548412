// One instance per user: a later start's arguments reach the running one, which confirms them; an address left by a
// program that ended is taken over; a caller that is not a start of this program is dropped without harm; the socket
// is its owner's alone.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <future>

#include "single_instance.h"

using namespace zelvaro;

namespace {

// A later start runs in a process of its own; here in a thread of its own, so that the running one's loop answers.
bool handOffFromElsewhere(const SingleInstance::Place& place, const QStringList& arguments) {
  std::future<bool> handed = std::async(std::launch::async, [place, arguments] {
    SingleInstance later(place);
    return later.handOffOrListen(arguments, 3000);
  });
  const bool ready = QTest::qWaitFor(
      [&handed] { return handed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
  return ready && handed.get();
}

}  // namespace

class TestSingleInstance : public QObject {
  Q_OBJECT

  QTemporaryDir dir;

  SingleInstance::Place place(const QString& name) {
    return {dir.filePath(name + QStringLiteral(".socket")), dir.filePath(name + QStringLiteral(".lock"))};
  }

 private Q_SLOTS:
  void laterStartsHandTheirArgumentsOver_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("a link") << QStringList{"zelvaro:kpd-wxra-mzt"};
    QTest::newRow("nothing: the window comes forward") << QStringList{};
    QTest::newRow("text beyond Latin-1") << QStringList{"https://meet.example.org/m/kpd-wxra-mzt?n=José"};
  }
  void laterStartsHandTheirArgumentsOver() {
    QFETCH(QStringList, arguments);
    const SingleInstance::Place at = place(QString::fromLatin1(QTest::currentDataTag()).left(8));
    SingleInstance first(at);
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);
    QVERIFY(!first.handOffOrListen({}));
    QVERIFY(handOffFromElsewhere(at, arguments));
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received[0][0].toStringList(), arguments);
    // And the next one too: the first keeps listening.
    QVERIFY(handOffFromElsewhere(at, {"zelvaro:abc-defg-hij"}));
    QTRY_COMPARE(received.size(), 2);
  }

  // A program killed while running leaves its socket file: the next start finds nobody there and takes the place.
  void anAddressLeftBehindIsTakenOver() {
    const SingleInstance::Place at = place(QStringLiteral("stale"));
    // What a killed program leaves: a socket file with nobody listening behind it.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = at.address.toLocal8Bit();
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    QCOMPARE(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    QVERIFY(QFileInfo::exists(at.address));
    SingleInstance next(at);
    QSignalSpy received(&next, &SingleInstance::argumentsReceived);
    QVERIFY(!next.handOffOrListen({}));
    QVERIFY(handOffFromElsewhere(at, {"zelvaro:kpd-wxra-mzt"}));
    QTRY_COMPARE(received.size(), 1);
  }

  // Whatever connects without a well-formed message, or with far too much, is dropped; the instance keeps serving.
  void strangersAreDropped_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("a length without its bytes, then silence") << QByteArray("\x00\x00\x10\x00", 4);
    QTest::newRow("far too much") << QByteArray(100 * 1024, 'x');
    QTest::newRow("a message that is no list") << QByteArray("\x00\x00\x00\x02zz", 6);
  }
  void strangersAreDropped() {
    QFETCH(QByteArray, bytes);
    const SingleInstance::Place at = place(QStringLiteral("strange"));
    SingleInstance first(at);
    QSignalSpy received(&first, &SingleInstance::argumentsReceived);
    QVERIFY(!first.handOffOrListen({}));
    QLocalSocket stranger;
    stranger.connectToServer(at.address);
    QVERIFY(stranger.waitForConnected(3000));
    stranger.write(bytes);
    QVERIFY(stranger.waitForBytesWritten(3000) || stranger.bytesToWrite() == 0);
    if (bytes.size() > 1024)
      QTRY_COMPARE(stranger.state(), QLocalSocket::UnconnectedState);
    QVERIFY(handOffFromElsewhere(at, {"zelvaro:kpd-wxra-mzt"}));
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received[0][0].toStringList(), QStringList{"zelvaro:kpd-wxra-mzt"});
  }

  // No other user may connect: the socket carries no permission for group or others, and the runtime folder it
  // lies in is the user's alone.
  void theSocketIsTheOwnersAlone() {
    const SingleInstance::Place at = place(QStringLiteral("private"));
    SingleInstance first(at);
    QVERIFY(!first.handOffOrListen({}));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFileInfo(at.address).permissions() & others, QFileDevice::Permissions());
    const QFileInfo runtime(QFileInfo(SingleInstance::placeFor(QStringLiteral("/x/settings.json")).address).path());
    QVERIFY(runtime.isDir());
    QCOMPARE(runtime.permissions() & others, QFileDevice::Permissions());
  }

  // One name per settings file: a start with another settings folder (a test's, a second profile) runs by itself.
  void thePlaceFollowsTheSettingsFile() {
    const auto a = SingleInstance::placeFor(QStringLiteral("/home/a/.local/share/com.orlathe/zelvaro/settings.json"));
    QCOMPARE(SingleInstance::placeFor(QStringLiteral("/home/a/.local/share/com.orlathe/zelvaro/settings.json")).address,
             a.address);
    QVERIFY(SingleInstance::placeFor(QStringLiteral("/tmp/t/settings.json")).address != a.address);
    QVERIFY(a.address != a.lockFile);
  }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
