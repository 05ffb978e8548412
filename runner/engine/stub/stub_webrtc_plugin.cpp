// Stands in for the WebRTC plugin library: records that the runner registered it and reached its messenger.
#include <webrtc_plugin.h>

#include "stub_report.h"

extern "C" void zelvaro_webrtc_plugin_register_with_registrar(ZelvaroPluginRegistrar* registrar) {
  stubReport(std::string("webrtc plugin registered messenger=") +
             (zelvaro_plugin_registrar_get_messenger(registrar) != nullptr ? "1" : "0"));
}
