/*
 * Counts live GStreamer elements and pads from the leaks tracer's checkpoints. The constructor
 * installs and starts the tracer before GStreamer starts. Each count() adds the creations and
 * finalizations noted since the previous count to a running total, and lastChange() reports that
 * last delta by type.
 */
#include "element_census.h"

#include <QByteArray>
#include <QtGlobal>

namespace zelvaro::test {

ElementCensus::ElementCensus() {
  // The tracer is set up only when this object is the one to start GStreamer and no tracers were
  // chosen already; otherwise the environment is left untouched.
  const bool ours = !gst_is_initialized() && qEnvironmentVariableIsEmpty("GST_TRACERS");
  if (ours)
    qputenv("GST_TRACERS", R"(leaks(filters="GstElement,GstPad",log-leaks-on-deinit=false))");
  gst_init(nullptr, nullptr);
  // Removed once gst_init has read it, so processes started later do not inherit the tracer.
  if (ours)
    qunsetenv("GST_TRACERS");
  GList* tracers = gst_tracing_get_active_tracers();
  for (GList* item = tracers; item; item = item->next)
    if (!tracer_ && g_str_equal(G_OBJECT_TYPE_NAME(item->data), "GstLeaksTracer"))
      tracer_ = GST_TRACER(gst_object_ref(item->data));
  g_list_free_full(tracers, gst_object_unref);
  if (tracer_)
    g_signal_emit_by_name(tracer_, "activity-start-tracking");
}

ElementCensus::~ElementCensus() {
  if (!tracer_)
    return;
  g_signal_emit_by_name(tracer_, "activity-stop-tracking");
  gst_object_unref(tracer_);
}

std::optional<ElementCensus::Count> ElementCensus::count() {
  if (!tracer_)
    return std::nullopt;
  change_.clear();
  GstStructure* checkpoint = nullptr;
  g_signal_emit_by_name(tracer_, "activity-get-checkpoint", &checkpoint);
  if (!checkpoint)
    return std::nullopt;
  // Both lists feed one running total: with two GstQueue made and one GstRtpBin finalized,
  // elements grows by 1 and lastChange() gives "+2 GstQueue, -1 GstRtpBin".
  tally(checkpoint, "objects-created-list", 1);
  tally(checkpoint, "objects-removed-list", -1);
  gst_structure_free(checkpoint);
  return alive_;
}

std::string ElementCensus::lastChange() const {
  std::string text;
  for (const auto& [type, change] : change_)
    if (change != 0)
      text += std::string(text.empty() ? "" : ", ") + (change > 0 ? "+" : "") + std::to_string(change) + " " + type;
  return text;
}

void ElementCensus::tally(const GstStructure* checkpoint, const char* list, int sign) {
  const GValue* entries = gst_structure_get_value(checkpoint, list);
  if (!entries || !GST_VALUE_HOLDS_LIST(entries))
    return;
  for (guint i = 0; i < gst_value_list_get_size(entries); ++i) {
    const GstStructure* entry = gst_value_get_structure(gst_value_list_get_value(entries, i));
    const char* name = gst_structure_get_string(entry, "type-name");
    if (!name)
      continue;
    change_[name] += sign;
    const GType type = g_type_from_name(name);
    if (g_type_is_a(type, GST_TYPE_ELEMENT))
      alive_.elements += sign;
    else if (g_type_is_a(type, GST_TYPE_PAD))
      alive_.pads += sign;
  }
}

}  // namespace zelvaro::test
