#include "audio_repeater.h"

#include <gst/app/gstappsrc.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <optional>

#include "media_bridge.h"
#include "media_error.h"
#include "media_log.h"

namespace zelvaro::media::gst {

namespace {

std::optional<std::pair<guint32, quint16>> ssrcAndSeq(GstBuffer* buffer) {
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp))
    return std::nullopt;
  const auto found = std::make_pair(gst_rtp_buffer_get_ssrc(&rtp), gst_rtp_buffer_get_seq(&rtp));
  gst_rtp_buffer_unmap(&rtp);
  return found;
}

// Tells an SRTP encoder it may send a sequence number again.
void allowRepeats(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "srtpenc") == 0)
    g_object_set(element, "allow-repeat-tx", TRUE, nullptr);
}

}  // namespace

struct AudioRepeater::History {
  std::mutex lock;
  std::deque<std::pair<quint16, GstBuffer*>> sent;  // oldest first, referenced
  guint32 ssrc = 0;
  quint64 repeated = 0;
  GstElement* repeats = nullptr;  // referenced
  bool described = false;         // the repeats carry the stream's own caps

  ~History() {
    for (auto& [seq, buffer] : sent)
      gst_buffer_unref(buffer);
    if (repeats)
      gst_object_unref(repeats);
  }

  void keep(GstPad* pad, GstBuffer* buffer) {
    const auto id = ssrcAndSeq(buffer);
    if (!id)
      return;
    const std::lock_guard hold(lock);
    // Caps equal to the stream's, so the funnel passing a repeat changes nothing downstream.
    if (!described) {
      if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
        g_object_set(repeats, "caps", caps, nullptr);
        gst_caps_unref(caps);
        described = true;
      }
    }
    ssrc = id->first;
    for (const auto& [seq, kept] : sent)
      if (seq == id->second)
        return;  // a repeat passing by
    sent.emplace_back(id->second, gst_buffer_ref(buffer));
    if (sent.size() > kHistory) {
      gst_buffer_unref(sent.front().second);
      sent.pop_front();
    }
  }

  bool answer(guint32 ssrc, quint16 seqnum) {
    GstBuffer* again = nullptr;
    {
      const std::lock_guard hold(lock);
      if (ssrc != this->ssrc)
        return false;
      if (!described)
        return true;
      for (const auto& [seq, kept] : sent)
        if (seq == quint16(seqnum))
          again = gst_buffer_ref(kept);
      if (again && ++repeated == 1)
        qCDebug(lcMedia) << "audio: first packet the server asked for sent again";
    }
    if (again)
      gst_app_src_push_buffer(GST_APP_SRC(repeats), again);
    return true;
  }
};

AudioRepeater::AudioRepeater(GstElement* pipeline) : history_(std::make_shared<History>()) {
  funnel_ = gst_element_factory_make("funnel", nullptr);
  repeats_ = makeLiveSource(nullptr);
  if (!funnel_ || !repeats_) {
    for (GstElement* made : {funnel_, repeats_})
      if (made)
        gst_object_unref(gst_object_ref_sink(made));
    throw MediaError(QStringLiteral("The media engine is incomplete: funnel is missing."));
  }
  // Each input's own caps and segment would otherwise go downstream whenever the other one passes a packet.
  g_object_set(funnel_, "forward-sticky-events", FALSE, nullptr);
  // Repeats keep the time they were first sent with.
  g_object_set(repeats_, "do-timestamp", FALSE, nullptr);
  gst_bin_add_many(GST_BIN(pipeline), funnel_, repeats_, nullptr);
  gst_element_link(repeats_, funnel_);
  input_ = gst_element_request_pad_simple(funnel_, "sink_%u");
  output_ = gst_element_get_static_pad(funnel_, "src");
  history_->repeats = GST_ELEMENT(gst_object_ref(repeats_));
  // Each probe holds the history: the pipeline may outlive this object by a moment.
  const auto held = [this] { return new std::shared_ptr<History>(history_); };
  const auto release = [](gpointer data) { delete static_cast<std::shared_ptr<History>*>(data); };
  gst_pad_add_probe(
      output_, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad* pad, GstPadProbeInfo* info, gpointer history) {
        static_cast<std::shared_ptr<History>*>(history)->get()->keep(pad, GST_PAD_PROBE_INFO_BUFFER(info));
        return GST_PAD_PROBE_OK;
      },
      held(), release);
}

AudioRepeater::~AudioRepeater() {
  if (input_)
    gst_object_unref(input_);
  if (output_)
    gst_object_unref(output_);
}

bool AudioRepeater::answer(guint32 ssrc, quint16 seq) {
  return history_->answer(ssrc, seq);
}

std::vector<quint16> nackedSequences(const guint8* fci, std::size_t size) {
  std::vector<quint16> wanted;
  // Each entry: a sequence number lost, and a bit mask of the 16 after it that were lost too.
  for (std::size_t at = 0; at + 4 <= size; at += 4) {
    const quint16 first = GST_READ_UINT16_BE(fci + at);
    const quint16 more = GST_READ_UINT16_BE(fci + at + 2);
    wanted.push_back(first);
    for (int bit = 0; bit < 16; ++bit)
      if (more & (1u << bit))
        wanted.push_back(quint16(first + bit + 1));
  }
  return wanted;
}

quint64 AudioRepeater::repeated() const {
  const std::lock_guard hold(history_->lock);
  return history_->repeated;
}

void allowRepeatedPackets(GstElement* bin) {
  GstIterator* all = gst_bin_iterate_recurse(GST_BIN(bin));
  gst_iterator_foreach(
      all, [](const GValue* value, gpointer) { allowRepeats(GST_ELEMENT(g_value_get_object(value))); }, nullptr);
  gst_iterator_free(all);
  g_signal_connect(bin, "deep-element-added",
                   G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer) { allowRepeats(element); }),
                   nullptr);
}

}  // namespace zelvaro::media::gst
