/* Embedding interface of the UI engine: what a runner needs to start the engine with our module and host its view
 * in a top-level window of its own. Implemented by the Qt engine and, for the runner's tests, by a stub engine. */
#ifndef ZELVARO_ENGINE_H_
#define ZELVARO_ENGINE_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The engine's asset folder inside the program's "data" folder. */
#define ZELVARO_ENGINE_ASSETS_FOLDER "assets"

#ifdef _WIN32
typedef wchar_t ZelvaroPathChar; /* paths are native wide text on Windows */
typedef HWND ZelvaroNativeWindow;
#else
typedef char ZelvaroPathChar; /* UTF-8 elsewhere */
typedef uintptr_t ZelvaroNativeWindow;
#endif

typedef struct ZelvaroEngine ZelvaroEngine;
typedef struct ZelvaroViewController ZelvaroViewController;
typedef struct ZelvaroView ZelvaroView;
typedef struct ZelvaroMessenger ZelvaroMessenger;
typedef struct ZelvaroPluginRegistrar ZelvaroPluginRegistrar;

/* What the engine starts with. Relative paths resolve against the folder of the program's executable; the engine
 * copies everything it keeps, so the caller's texts need to live only for the call. */
typedef struct {
  const ZelvaroPathChar* assets_path;
  const ZelvaroPathChar* icu_data_path;
  const ZelvaroPathChar* module_path;
  const char* entry_point; /* NULL or empty: the module's default entry */
  size_t entry_argument_count;
  const char* const* entry_arguments; /* UTF-8 */
} ZelvaroEngineProperties;

typedef void (*ZelvaroNextFrameCallback)(void* context);

/* Returns NULL when the engine cannot be made (for example when the module cannot be loaded). */
ZelvaroEngine* zelvaro_engine_create(const ZelvaroEngineProperties* properties);
/* Only for an engine that was never handed to a view controller. */
void zelvaro_engine_destroy(ZelvaroEngine* engine);
/* The messenger of the named channels between native plugins and the module. */
ZelvaroMessenger* zelvaro_engine_get_messenger(ZelvaroEngine* engine);
ZelvaroPluginRegistrar* zelvaro_engine_get_plugin_registrar(ZelvaroEngine* engine, const char* plugin_name);
/* The callback runs once, after the engine has drawn its next frame, and is then forgotten. */
void zelvaro_engine_set_next_frame_callback(ZelvaroEngine* engine, ZelvaroNextFrameCallback callback, void* context);
void zelvaro_engine_reload_system_fonts(ZelvaroEngine* engine);

ZelvaroMessenger* zelvaro_plugin_registrar_get_messenger(ZelvaroPluginRegistrar* registrar);

/* Makes the view (width x height physical pixels) and starts the engine, which runs the module's entry. Takes
 * ownership of the engine in every case: on failure (NULL) the engine has been destroyed. A NULL engine gives NULL. */
ZelvaroViewController* zelvaro_view_controller_create(int width, int height, ZelvaroEngine* engine);
/* Shuts view and engine down and frees them. */
void zelvaro_view_controller_destroy(ZelvaroViewController* controller);
ZelvaroEngine* zelvaro_view_controller_get_engine(ZelvaroViewController* controller);
ZelvaroView* zelvaro_view_controller_get_view(ZelvaroViewController* controller);
/* Schedules a frame even if nothing changed. */
void zelvaro_view_controller_force_redraw(ZelvaroViewController* controller);

/* The view's window, for the runner to parent into its top-level window. */
ZelvaroNativeWindow zelvaro_view_get_native_window(ZelvaroView* view);

/* Makes the engine's own output follow the process's standard streams after they were reopened. */
void zelvaro_resync_output_streams(void);

#ifdef _WIN32
/* Offers a message of the top-level window to the engine; true when it handled it, with its result in *result. */
bool zelvaro_view_controller_handle_top_level_window_proc(ZelvaroViewController* controller, HWND window, UINT message,
                                                          WPARAM wparam, LPARAM lparam, LRESULT* result);
/* The monitor's DPI, 96 meaning 100 %. */
UINT zelvaro_get_dpi_for_monitor(HMONITOR monitor);
#endif

#ifdef __cplusplus
}
#endif

#endif /* ZELVARO_ENGINE_H_ */
