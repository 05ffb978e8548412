#include "rtp_pacer.h"

#include <algorithm>
#include <chrono>

namespace zelvaro::media::gst {

namespace {

// Up to this much idle time is saved up: the first packets of a frame after a quiet while leave at once.
constexpr qint64 kBurstUs = 5'000;
// Bytes held in the queue beyond what leaves in this long hold the encoders back. Bytes, not the queue's time level:
// the layers' encoders finish their frames out of order, and a time level read from out-of-order timestamps can claim
// the queue full while it is empty, which stops the stream for good.
constexpr int kMaxDelayMs = 500;
// Never less than this, so a small layer's keyframe fits whole.
constexpr guint kLeastBytes = 16 * 1024;

qint64 nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

RtpPacer::RtpPacer(GstElement* pipeline) : budget_(kBurstUs) {
  queue_ = gst_element_factory_make("queue", nullptr);
  g_object_set(queue_, "max-size-buffers", 0u, "max-size-bytes", kLeastBytes, "max-size-time", guint64(0), nullptr);
  gst_bin_add(GST_BIN(pipeline), queue_);
  pad_ = gst_element_get_static_pad(queue_, "src");
  probe_ = gst_pad_add_probe(pad_, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                             &RtpPacer::onData, this, nullptr);
}

RtpPacer::~RtpPacer() {
  stop();
  gst_object_unref(pad_);
}

void RtpPacer::setRate(int bps) {
  {
    const std::lock_guard lock(lock_);
    budget_.setRate(bps);
  }
  const guint bytes = guint(std::max<qint64>(kLeastBytes, qint64(std::max(0, bps)) / 8 * kMaxDelayMs / 1000));
  g_object_set(queue_, "max-size-bytes", bytes, nullptr);
}

void RtpPacer::stop() {
  {
    const std::lock_guard lock(lock_);
    stopped_ = true;
  }
  wake_.notify_all();
  if (probe_) {
    gst_pad_remove_probe(pad_, probe_);
    probe_ = 0;
  }
}

GstPadProbeReturn RtpPacer::onData(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
  auto* pacer = static_cast<RtpPacer*>(self);
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
    pacer->pace(GST_PAD_PROBE_INFO_BUFFER(info));
    return GST_PAD_PROBE_OK;
  }
  // A payloader hands over a whole frame as one list: each packet goes on its own, through this probe again.
  GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
  GstFlowReturn flow = GST_FLOW_OK;
  for (guint i = 0; i < gst_buffer_list_length(list) && flow == GST_FLOW_OK; ++i)
    flow = gst_pad_push(pad, gst_buffer_ref(gst_buffer_list_get(list, i)));
  gst_buffer_list_unref(list);
  GST_PAD_PROBE_INFO_FLOW_RETURN(info) = flow;
  return GST_PAD_PROBE_HANDLED;
}

void RtpPacer::pace(GstBuffer* buffer) {
  // Encoders that send more than their targets (a picture too noisy for the worst quantiser) would fill the queue
  // and delay every packet more and more, which receivers take for lost: past a quarter of its room it drains at
  // once, as a pacer lets its queue grow only so long.
  guint queued = 0;
  guint room = 0;
  g_object_get(queue_, "current-level-bytes", &queued, "max-size-bytes", &room, nullptr);
  if (queued > room / 4)
    return;
  std::unique_lock lock(lock_);
  if (stopped_)
    return;
  const qint64 departure = budget_.book(int(gst_buffer_get_size(buffer)), nowUs());
  const auto until = std::chrono::steady_clock::time_point(std::chrono::microseconds(departure));
  wake_.wait_until(lock, until, [this] { return stopped_; });
}

}  // namespace zelvaro::media::gst
