/*
 * Installs a synchronous bus handler that runs on the posting thread. It logs each error with its
 * source element's name and drops every message at once, so none ever waits on the bus.
 */
#include "bus_drop.h"

#include "media_log.h"

namespace zelvaro::media::gst {

void dropBusMessages(GstElement* pipeline) {
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(
      bus,
      [](GstBus*, GstMessage* message, gpointer) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
          GError* error = nullptr;
          gst_message_parse_error(message, &error, nullptr);
          qCWarning(lcMedia) << GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) << (error ? error->message : "failed");
          if (error)
            g_error_free(error);
        }
        // A dropped message is the handler's to release.
        gst_message_unref(message);
        return GST_BUS_DROP;
      },
      nullptr, nullptr);
  // gst_element_get_bus returned a reference of its own; the handler stays installed on the bus
  // after that reference is released.
  gst_object_unref(bus);
}

}  // namespace zelvaro::media::gst
