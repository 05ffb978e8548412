/* Registration entry of the native WebRTC plugin library (capture, peer connections, video renderers), which serves
 * the module through the engine's named channels. */
#ifndef ZELVARO_WEBRTC_PLUGIN_H_
#define ZELVARO_WEBRTC_PLUGIN_H_

#include "zelvaro_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The name the plugin's registrar is asked for. */
#define ZELVARO_WEBRTC_PLUGIN_NAME "ZelvaroWebRtcPlugin"

void zelvaro_webrtc_plugin_register_with_registrar(ZelvaroPluginRegistrar* registrar);

#ifdef __cplusplus
}
#endif

#endif /* ZELVARO_WEBRTC_PLUGIN_H_ */
