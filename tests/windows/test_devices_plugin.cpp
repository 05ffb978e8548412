// A GStreamer plugin listing the fake camera (a moving ball), microphone (a tone) and speakers (playing nowhere), for
// the Windows program's test under Wine, which has no devices of its own. Only the test puts it on the plugin path;
// the program does not ship it.
#include <gst/gst.h>

#include "fake_devices.h"

namespace {

gboolean initPlugin(GstPlugin* plugin) {
  return zelvaro::test::registerFakeDeviceProvider(plugin);
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, zelvarofake, "Zelvaro test devices", initPlugin, "1.0", "LGPL",
                  "zelvaro", "https://zelvaro.com")
