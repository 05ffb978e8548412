#include <gst/app/gstappsink.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <QTest>
#include <cmath>
#include <vector>

#include "audio_repeater.h"
#include "gst_ptr.h"
#include "opus_loss_hint.h"

using namespace zelvaro::media::gst;

namespace {

struct Sent {
  guint32 ssrc = 0;
  quint16 seq = 0;
  QByteArray bytes;
};

Sent read(GstSample* sample) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  Sent sent;
  if (gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
    sent.ssrc = gst_rtp_buffer_get_ssrc(&rtp);
    sent.seq = gst_rtp_buffer_get_seq(&rtp);
    gst_rtp_buffer_unmap(&rtp);
  }
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_READ);
  sent.bytes = QByteArray(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
  gst_buffer_unmap(buffer, &map);
  return sent;
}

// Reported loss fractions, one a second from 0 ms.
using Reports = std::vector<double>;

}  // namespace

Q_DECLARE_METATYPE(Reports)

class TestAudioSending : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void answersWithTheSamePacket();
  void nackedSequences();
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

// The packet asked for comes again byte for byte, once per request; one too old, of another stream or never sent
// does not.
void TestAudioSending::answersWithTheSamePacket() {
  ensureGStreamer();
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GError* error = nullptr;
  GstElement* source = gst_parse_bin_from_description(
      "audiotestsrc is-live=true samplesperbuffer=960 ! opusenc ! rtpopuspay pt=100", TRUE, &error);
  QVERIFY2(!error, error ? error->message : "");
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  g_object_set(sink, "sync", FALSE, nullptr);
  gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
  std::vector<Sent> sent;
  {
    AudioRepeater repeater(pipeline);
    GstPad* out = gst_element_get_static_pad(source, "src");
    gst_pad_link(out, repeater.input());
    gst_object_unref(out);
    GstPad* in = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(repeater.output(), in);
    gst_object_unref(in);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    const int first = int(AudioRepeater::kHistory) + 10;
    while (int(sent.size()) < first)
      if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 2 * GST_SECOND)) {
        sent.push_back(read(sample));
        gst_sample_unref(sample);
      } else {
        QFAIL("no packet from the encoder");
      }
    const Sent& wanted = sent[sent.size() - 5];
    QVERIFY(repeater.answer(wanted.ssrc, wanted.seq));
    QVERIFY(!repeater.answer(wanted.ssrc + 1, sent.back().seq));            // another stream
    QVERIFY(repeater.answer(wanted.ssrc, sent.front().seq));                // past the history
    QVERIFY(repeater.answer(wanted.ssrc, quint16(sent.back().seq + 100)));  // never sent
    // The repeat comes among the next few packets, and only it: anything not newer than the newest seen is one.
    quint16 newest = sent.back().seq;
    int repeats = 0;
    for (int i = 0; i < 10; ++i) {
      GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 2 * GST_SECOND);
      QVERIFY(sample);
      const Sent next = read(sample);
      gst_sample_unref(sample);
      const quint16 ahead = quint16(next.seq - newest);
      if (ahead != 0 && ahead < 0x8000) {
        newest = next.seq;
        continue;
      }
      ++repeats;
      QCOMPARE(next.seq, wanted.seq);
      QCOMPARE(next.bytes, wanted.bytes);
    }
    QCOMPARE(repeats, 1);
    QCOMPARE(repeater.repeated(), quint64(1));
    gst_element_set_state(pipeline, GST_STATE_NULL);
  }
  gst_object_unref(pipeline);
}

// A generic NACK: 1000 with 1002 and 1016 after it, and one across the wrap.
void TestAudioSending::nackedSequences() {
  const guint8 fci[] = {0x03, 0xe8, 0x80, 0x02, 0xff, 0xff, 0x00, 0x01};
  const std::vector<quint16> expected{1000, 1002, 1016, 65535, 0};
  QCOMPARE(zelvaro::media::gst::nackedSequences(fci, sizeof fci), expected);
  QVERIFY(zelvaro::media::gst::nackedSequences(fci, 3).empty());
}

QTEST_GUILESS_MAIN(TestAudioSending)
#include "tst_audio_sending.moc"
