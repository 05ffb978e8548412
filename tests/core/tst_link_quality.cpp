// The rating of one link's measurements, and how the shown quality follows a run of ratings.
#include <QTest>

#include "link_quality.h"
#include "link_smoothing.h"

using namespace zelvaro;
using media::MediaKind;

Q_DECLARE_METATYPE(zelvaro::LinkQuality)
Q_DECLARE_METATYPE(zelvaro::media::MediaKind)

namespace {

// One letter per quality: U(nknown), G(ood), F(air), P(oor).
LinkQuality quality(QChar letter) {
  // Any letter other than G, F or P, including 'U', maps to Unknown, so a ratings string can spell
  // out unknown samples.
  switch (letter.toLatin1()) {
    case 'G':
      return LinkQuality::Good;
    case 'F':
      return LinkQuality::Fair;
    case 'P':
      return LinkQuality::Poor;
    default:
      return LinkQuality::Unknown;
  }
}

// Reverse of quality(): the enum's integer value indexes "UGFP", so that string's order has to
// match Unknown, Good, Fair, Poor as 0 to 3.
QChar letter(LinkQuality quality) {
  return QLatin1Char("UGFP"[int(quality)]);
}

// Loss is a fraction (0.02 means 2 %) and the round trip is in milliseconds; -1 marks a value as
// unknown. wanted is the number of layers offered and carried the number received, as the layer
// rows show: 3 and 2 is "two of three layers".
sfu::LinkReport report(double loss, double roundTripMs, int bitrate = -1, int wanted = -1, int carried = -1) {
  return sfu::LinkReport{loss, roundTripMs, bitrate, wanted, carried};
}

}  // namespace

class TestLinkQuality : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void rating_data() {
    QTest::addColumn<sfu::LinkReport>("report");
    QTest::addColumn<MediaKind>("kind");
    QTest::addColumn<LinkQuality>("expected");
    const auto video = MediaKind::Video;
    const auto audio = MediaKind::Audio;
    const auto row = [](const char* name, sfu::LinkReport r, MediaKind kind, LinkQuality expected) {
      QTest::newRow(name) << r << kind << expected;
    };
    // A value-initialised report carries no measurement at all, which must rate Unknown rather
    // than Good.
    row("nothing known", {}, video, LinkQuality::Unknown);
    // Loss and round trip are unknown here, and bit rate and layers don't count for audio, so
    // nothing is left to rate.
    row("audio: bit rate and layers are not its rules", report(-1, -1, 20000, 3, 1), audio, LinkQuality::Unknown);
    row("clean video, all layers", report(0, 40, 1800000, 3, 3), video, LinkQuality::Good);
    row("clean audio at a low bit rate", report(0, 40, 32000), audio, LinkQuality::Good);
    // One known measurement is enough: 450 ms lies between 300 and 600, so it rates Fair.
    row("only the round trip known", report(-1, 450), audio, LinkQuality::Fair);
    // Loss: good under 2 %, poor over 8 %.
    row("loss 1.9 %", report(0.019, 40), audio, LinkQuality::Good);
    // The edges are strict: exactly 2 % is no longer Good and exactly 8 % is not yet Poor.
    row("loss 2 %", report(0.02, 40), audio, LinkQuality::Fair);
    row("loss 8 %", report(0.08, 40), audio, LinkQuality::Fair);
    row("loss 8.1 %", report(0.081, 40), audio, LinkQuality::Poor);
    // Round trip: good under 300 ms, poor over 600 ms.
    row("round trip 299 ms", report(0, 299), audio, LinkQuality::Good);
    // Same strict edges: 300 ms already leaves Good, and only a value above 600 ms is Poor.
    row("round trip 300 ms", report(0, 300), audio, LinkQuality::Fair);
    row("round trip 600 ms", report(0, 600), audio, LinkQuality::Fair);
    row("round trip 601 ms", report(0, 601), audio, LinkQuality::Poor);
    // Layers: fewer than offered is fair; only the bottom of three, or none, is poor.
    row("two of three layers", report(0, 40, 700000, 3, 2), video, LinkQuality::Fair);
    row("bottom of three layers", report(0, 40, 700000, 3, 1), video, LinkQuality::Poor);
    row("no layer", report(0, 40, 700000, 3, 0), video, LinkQuality::Poor);
    // With two layers offered, one is only fewer than offered, so Fair; Poor needs the bottom of
    // three or none at all.
    row("one of two layers", report(0, 40, 700000, 2, 1), video, LinkQuality::Fair);
    row("the single layer there is", report(0, 40, 700000, 1, 1), video, LinkQuality::Good);
    // A carried count of -1 is unknown, so the layers play no part in the rating.
    row("layers carried unknown", report(0, 40, 700000, 3, -1), video, LinkQuality::Good);
    // The bit rate is the picture's business, not the link's: a still picture or a small layer needs little.
    row("a still picture on a clean link", report(0, 40, 30000, 3, 3), video, LinkQuality::Good);
    row("a small layer chosen for a thumbnail", report(0, 40, 90000), video, LinkQuality::Good);
    // The worst measurement decides.
    row("clean loss, long round trip", report(0, 900), audio, LinkQuality::Poor);
    row("fair loss, short round trip", report(0.05, 20), audio, LinkQuality::Fair);
    row("good numbers, bottom layer only", report(0.001, 30, 200000, 3, 1), video, LinkQuality::Poor);
  }
  void rating() {
    QFETCH(sfu::LinkReport, report);
    QFETCH(MediaKind, kind);
    // QTEST compares rateLink's result with the row's "expected" column.
    QTEST(rateLink(report, kind), "expected");
  }

  // Each character of ratings is fed to one SmoothedLink in turn, and shown holds the letter shown
  // after each one, so both strings have the same length.
  void smoothing_data() {
    QTest::addColumn<QString>("ratings");
    QTest::addColumn<QString>("shown");  // after each rating
    QTest::newRow("one rating shows nothing") << "G"
                                              << "U";
    QTest::newRow("two agreeing ratings show") << "GG"
                                               << "UG";
    // Starting from Unknown, two ratings that disagree show the better of the two: G then P shows
    // G.
    QTest::newRow("from nothing, the better of two") << "GP"
                                                     << "UG";
    QTest::newRow("one poor sample does not flash") << "GGPGG"
                                                    << "UGGGG";
    QTest::newRow("two poor ones do") << "GGPP"
                                      << "UGGP";
    // After G, G, F the link still shows G; then F and P give the milder F, and only a second P
    // gives P.
    QTest::newRow("worsening shows the milder of two") << "GGFPP"
                                                       << "UGGFP";
    QTest::newRow("recovering needs two better ones") << "PPGPGG"
                                                      << "UPPPPG";
    QTest::newRow("recovering shows the lesser gain") << "PPFGG"
                                                      << "UPPFG";
    // The last two ratings are always one F and one G, so the lesser gain, F, stays put.
    QTest::newRow("a swinging link settles") << "PPFGFGFG"
                                             << "UPPFFFFF";
    // Two Unknowns in a row drop what was shown back to Unknown; a single Unknown, as in the next
    // row, is ignored.
    QTest::newRow("two unknown ratings forget") << "GGUU"
                                                << "UGGU";
    QTest::newRow("one unknown rating changes nothing") << "GGUPG"
                                                        << "UGGGG";
    QTest::newRow("known again after unknown") << "GGUUFF"
                                               << "UGGUUF";
  }
  void smoothing() {
    QFETCH(QString, ratings);
    SmoothedLink link;
    QString shown;
    for (const QChar r : ratings) {
      const LinkQuality before = link.shown();
      const bool changed = link.add(quality(r));
      // Checks at every step that add() returns true exactly when the shown quality changed.
      QCOMPARE(changed, link.shown() != before);
      shown += letter(link.shown());
    }
    QTEST(shown, "shown");
  }
};

QTEST_GUILESS_MAIN(TestLinkQuality)
#include "tst_link_quality.moc"
