/* The embedding interface is plain C: this file only has to compile as C, with the program's warnings. */
#include <webrtc_plugin.h>
#include <zelvaro_engine.h>

/* Not called: naming the operations makes the compiler check their C declarations. */
void engineHeaderCheck(void);

void engineHeaderCheck(void) {
  ZelvaroEngineProperties properties = {0};
  ZelvaroEngine* engine = zelvaro_engine_create(&properties);
  ZelvaroViewController* controller = zelvaro_view_controller_create(1, 1, engine);
  zelvaro_webrtc_plugin_register_with_registrar(
      zelvaro_engine_get_plugin_registrar(engine, ZELVARO_WEBRTC_PLUGIN_NAME));
  zelvaro_view_controller_destroy(controller);
}
