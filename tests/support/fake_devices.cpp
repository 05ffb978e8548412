#include "fake_devices.h"

#include <gst/gst.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_usb_camera.h"

namespace {

// A ball moving in a 360 x 360 square in the middle of a black 1280 x 720 picture: motion like a person's head and
// shoulders, at a fraction of the cost of drawing the whole picture with the test source (which would otherwise count
// as much as an encoder in the benchmarks).
constexpr const char* kCameraLaunch =
    "videotestsrc is-live=true pattern=ball ! video/x-raw,format=I420,width=360,height=360 ! "
    "compositor background=black sink_0::xpos=460 sink_0::ypos=180 ! video/x-raw,format=I420,width=1280,height=720";

// "Fake Camera" playing a clip's frames in a loop at 24 fps, 1280 x 720. multifilesrc is no live source: clocksync
// holds each picture until its time, as a live camera delivers it (the capture pipeline's sinks do not wait for the
// clock, so the files would otherwise be played as fast as they decode).
std::string clipLaunch(const std::string& folder) {
  // multifilesrc formats the location with the frame number: a '%' of the folder is written twice.
  std::string location;
  for (const char c : folder)
    location += c == '%' ? std::string("%%") : std::string(1, c);
  return "multifilesrc location=\"" + location +
         "/frame-%04d.jpg\" loop=true caps=\"image/jpeg,framerate=24/1\" ! jpegdec ! videoconvert ! videoscale ! "
         "video/x-raw,format=I420,width=1280,height=720 ! clocksync";
}

zelvaro::test::FakeDeviceSet present;
std::mutex presentLock;

struct ZelvaroFakeDevice {
  GstDevice parent;
  gchar* launch;
};
struct ZelvaroFakeDeviceClass {
  GstDeviceClass parent_class;
};
G_DEFINE_TYPE(ZelvaroFakeDevice, zelvaro_fake_device, GST_TYPE_DEVICE)

GstElement* createElement(GstDevice* device, const gchar* name) {
  auto* fake = reinterpret_cast<ZelvaroFakeDevice*>(device);
  GstElement* bin = gst_parse_bin_from_description(fake->launch, TRUE, nullptr);
  if (bin && name)
    gst_object_set_name(GST_OBJECT(bin), name);
  return bin;
}

void finalizeDevice(GObject* object) {
  g_free(reinterpret_cast<ZelvaroFakeDevice*>(object)->launch);
  G_OBJECT_CLASS(zelvaro_fake_device_parent_class)->finalize(object);
}

void zelvaro_fake_device_class_init(ZelvaroFakeDeviceClass* klass) {
  GST_DEVICE_CLASS(klass)->create_element = createElement;
  G_OBJECT_CLASS(klass)->finalize = finalizeDevice;
}

void zelvaro_fake_device_init(ZelvaroFakeDevice*) {}

GstDevice* makeDevice(const char* name, const char* deviceClass, const char* caps, const char* launch) {
  GstCaps* parsed = gst_caps_from_string(caps);
  auto* device = static_cast<ZelvaroFakeDevice*>(g_object_new(zelvaro_fake_device_get_type(), "display-name", name,
                                                              "device-class", deviceClass, "caps", parsed, nullptr));
  gst_caps_unref(parsed);
  device->launch = g_strdup(launch);
  return GST_DEVICE(device);
}

struct ZelvaroFakeProvider {
  GstDeviceProvider parent;
};
struct ZelvaroFakeProviderClass {
  GstDeviceProviderClass parent_class;
};
G_DEFINE_TYPE(ZelvaroFakeProvider, zelvaro_fake_provider, GST_TYPE_DEVICE_PROVIDER)

GList* probe(GstDeviceProvider*) {
  zelvaro::test::FakeDeviceSet devices;
  {
    std::lock_guard lock(presentLock);
    devices = present;
  }
  GList* list = nullptr;
  if (devices.microphone)
    list = g_list_append(list, makeDevice("Fake Microphone", "Audio/Source", "audio/x-raw",
                                          // 10 ms a buffer, as sound servers and browsers capture.
                                          "audiotestsrc is-live=true wave=sine freq=440 samplesperbuffer=480"));
  if (devices.headset) {
    list = g_list_append(list, makeDevice("Fake Headset", "Audio/Source", "audio/x-raw",
                                          "audiotestsrc is-live=true wave=sine freq=880 samplesperbuffer=480"));
    list = g_list_append(list, makeDevice("Fake Headset", "Audio/Sink", "audio/x-raw", "fakesink sync=true"));
  }
  if (devices.speakers)
    list = g_list_append(list, makeDevice("Fake Speakers", "Audio/Sink", "audio/x-raw", "fakesink sync=true"));
  if (devices.rearCamera)
    list = g_list_append(list, makeDevice("Fake Rear Camera", "Video/Source", "video/x-raw",
                                          "videotestsrc is-live=true pattern=snow ! "
                                          "video/x-raw,width=1280,height=720"));
  if (devices.camera && devices.cameraBusy)
    list = g_list_append(list, makeDevice("Fake Camera", "Video/Source", "video/x-raw",
                                          "filesrc location=/nonexistent/zelvaro-busy-camera"));
  else if (devices.camera)
    list = g_list_append(
        list, makeDevice("Fake Camera", "Video/Source", "video/x-raw",
                         devices.cameraClip.empty() ? kCameraLaunch : clipLaunch(devices.cameraClip).c_str()));
  if (devices.usbCamera)
    list = g_list_append(list, makeDevice("Fake USB Camera", "Video/Source", zelvaro::test::kFakeUsbCameraCaps,
                                          zelvaro::test::fakeUsbCameraLaunch()));
  return list;
}

// Name and class: what tells two fake devices apart.
bool sameDevice(GstDevice* a, GstDevice* b) {
  gchar* first = gst_device_get_display_name(a);
  gchar* second = gst_device_get_display_name(b);
  gchar* firstClass = gst_device_get_device_class(a);
  gchar* secondClass = gst_device_get_device_class(b);
  const bool same = g_strcmp0(first, second) == 0 && g_strcmp0(firstClass, secondClass) == 0;
  g_free(first);
  g_free(second);
  g_free(firstClass);
  g_free(secondClass);
  return same;
}

bool listed(GList* devices, GstDevice* device) {
  for (GList* item = devices; item; item = item->next)
    if (sameDevice(GST_DEVICE(item->data), device))
      return true;
  return false;
}

// Watching providers hear of plugged and unplugged devices: what is listed now against what they hold.
void announceChanges(GstDeviceProvider* provider) {
  GList* now = probe(provider);
  GList* held = gst_device_provider_get_devices(provider);
  for (GList* item = held; item; item = item->next)
    if (!listed(now, GST_DEVICE(item->data)))
      gst_device_provider_device_remove(provider, GST_DEVICE(item->data));
  for (GList* item = now; item; item = item->next)
    if (!listed(held, GST_DEVICE(item->data)))
      gst_device_provider_device_add(provider, GST_DEVICE(g_object_ref_sink(item->data)));
    else
      gst_object_unref(gst_object_ref_sink(item->data));
  g_list_free(now);
  g_list_free_full(held, gst_object_unref);
}

std::vector<GstDeviceProvider*> providers;  // every one made, under presentLock; they live as long as the registry

void zelvaro_fake_provider_class_init(ZelvaroFakeProviderClass* klass) {
  auto* provider = GST_DEVICE_PROVIDER_CLASS(klass);
  provider->probe = probe;
  gst_device_provider_class_set_static_metadata(provider, "Zelvaro fake devices", "Source/Audio/Video",
                                                "Test camera and microphone", "Zelvaro");
}

void zelvaro_fake_provider_init(ZelvaroFakeProvider* provider) {
  std::lock_guard lock(presentLock);
  providers.push_back(GST_DEVICE_PROVIDER(provider));
}

}  // namespace

namespace zelvaro::test {

gboolean registerFakeDeviceProvider(GstPlugin* plugin) {
  return gst_device_provider_register(plugin, "zelvarofakedevices", GST_RANK_PRIMARY, zelvaro_fake_provider_get_type());
}

void installFakeDevices(FakeDeviceSet devices) {
  // The folder goes into a launch description between double quotes.
  if (devices.cameraClip.find_first_of("\"\\") != std::string::npos)
    throw std::invalid_argument("a camera clip folder with a quote or a backslash: " + devices.cameraClip);
  static std::once_flag once;
  std::call_once(once, [] {
    gst_init(nullptr, nullptr);
    gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "zelvarofake", "Zelvaro test devices",
                               registerFakeDeviceProvider, "1.0", "LGPL", "zelvaro", "zelvaro", "https://zelvaro.com");
  });
  std::vector<GstDeviceProvider*> watching;
  {
    std::lock_guard lock(presentLock);
    present = devices;
    for (GstDeviceProvider* provider : providers)
      if (gst_device_provider_is_started(provider))
        watching.push_back(GST_DEVICE_PROVIDER(gst_object_ref(provider)));
  }
  for (GstDeviceProvider* provider : watching) {
    announceChanges(provider);
    gst_object_unref(provider);
  }
}

}  // namespace zelvaro::test
