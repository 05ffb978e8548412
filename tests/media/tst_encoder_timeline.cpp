#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <QTest>
#include <memory>
#include <vector>

#include "encoder_timeline.h"

using namespace zelvaro::media::gst;

namespace {

constexpr GstClockTime kFrame = GST_SECOND / 25;

GstBuffer* frameAt(GstClockTime pts) {
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 16, nullptr);
  GST_BUFFER_PTS(buffer) = pts;
  GST_BUFFER_DTS(buffer) = pts;
  GST_BUFFER_DURATION(buffer) = kFrame;
  return buffer;
}

}  // namespace

// An identity element stands for the encoder: what its sink pad receives after the timeline's own probe is what an
// encoder would see; what leaves the pipeline is what the payloader would get.
class TestEncoderTimeline : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { gst_init(nullptr, nullptr); }

  void gapsAreHiddenFromTheEncoderOnly() {
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    GstElement* encoder = gst_element_factory_make("identity", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    g_object_set(source, "format", GST_FORMAT_TIME, nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, encoder, sink, nullptr);
    QVERIFY(gst_element_link_many(source, encoder, sink, nullptr));
    auto timeline = std::make_unique<EncoderTimeline>(encoder);
    std::vector<GstClockTime> seen;
    GstPad* input = gst_element_get_static_pad(encoder, "sink");
    gst_pad_add_probe(
        input, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
          static_cast<std::vector<GstClockTime>*>(data)->push_back(GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)));
          return GST_PAD_PROBE_OK;
        },
        &seen, nullptr);
    gst_object_unref(input);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    // Two frames, a gate closed for five seconds, then two more; then the same once more.
    const std::vector<GstClockTime> sent = {0, kFrame, 5 * GST_SECOND, 5 * GST_SECOND + kFrame, 9 * GST_SECOND};
    std::vector<GstClockTime> left;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (i == 2 || i == 4)
        timeline->resume();
      QCOMPARE(gst_app_src_push_buffer(GST_APP_SRC(source), frameAt(sent[i])), GST_FLOW_OK);
      // One frame at a time, as a gate opens between frames.
      GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
      QVERIFY(sample);
      left.push_back(GST_BUFFER_PTS(gst_sample_get_buffer(sample)));
      gst_sample_unref(sample);
    }
    // The encoder saw one steady run of frames; everything after it carries the real times again.
    QCOMPARE(seen, (std::vector<GstClockTime>{0, kFrame, 2 * kFrame, 3 * kFrame, 4 * kFrame}));
    QCOMPARE(left, sent);

    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
};

QTEST_GUILESS_MAIN(TestEncoderTimeline)
#include "tst_encoder_timeline.moc"
