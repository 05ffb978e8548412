#include <QTest>
#include <cmath>
#include <vector>

#include "opus_loss_hint.h"

using namespace zelvaro::media::gst;

namespace {

// Reported loss fractions, one a second from 0 ms.
using Reports = std::vector<double>;

}  // namespace

Q_DECLARE_METATYPE(Reports)

class TestAudioSending : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void lossHint_data();
  void lossHint();
};

void TestAudioSending::lossHint_data() {
  QTest::addColumn<Reports>("reports");
  QTest::addColumn<int>("percent");  // planned for after the last one

  QTest::newRow("clean uplink: no FEC after 10 s") << Reports(12, 0.0) << 0;
  QTest::newRow("clean but not for long yet") << Reports(5, 0.0) << OpusLossHint::kStartPercent;
  QTest::newRow("2 % loss, after 10 s") << Reports(12, 0.02) << 5;
  QTest::newRow("10 % loss at once") << Reports{0.0, 0.1} << 20;
  QTest::newRow("heavy loss is capped") << Reports{0.6} << 30;
  // One clean report among lossy ones lowers nothing; 10 s of lower ones lower to the most they wanted.
  Reports settling{0.1};
  for (int i = 0; i < 11; ++i)
    settling.push_back(i % 2 ? 0.0 : 0.03);
  QTest::newRow("lowered to the most wanted while lower") << settling << 6;
  QTest::newRow("not a number") << Reports{std::nan("")} << OpusLossHint::kStartPercent;
}

void TestAudioSending::lossHint() {
  QFETCH(Reports, reports);
  QFETCH(int, percent);
  OpusLossHint hint;
  for (std::size_t i = 0; i < reports.size(); ++i)
    hint.update(reports[i], qint64(i) * 1000);
  QCOMPARE(hint.percent(), percent);
}

QTEST_GUILESS_MAIN(TestAudioSending)
#include "tst_audio_sending.moc"
