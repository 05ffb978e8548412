#pragma once

#include <gst/gst.h>

#include <string>

namespace zelvaro::test {

// Which fake capture devices the fake GStreamer device provider lists. "Fake Camera" draws a moving ball at
// 1280 x 720 (or plays `cameraClip`), "Fake Microphone" plays a tone; a busy camera is listed but fails to open, like
// one held by another program. "Fake Rear Camera" is a second, environment-facing camera, listed first so that choosing
// by facing shows. "Fake Speakers" play nowhere; "Fake Headset" is a microphone and speakers plugged in together.
struct FakeDeviceSet {
  bool camera = true;
  bool microphone = true;
  bool cameraBusy = false;
  bool rearCamera = false;
  bool speakers = true;
  bool headset = false;
  // A folder of numbered JPEG frames (frame-0000.jpg, frame-0001.jpg, ...; bench/lib/webcam-clip.sh makes them) that
  // "Fake Camera" plays in a loop at 24 fps in place of the ball; empty for the ball. A path holding a quote or a
  // backslash is refused (std::invalid_argument from installFakeDevices).
  std::string cameraClip = {};
  // "Fake USB Camera": a webcam's modes (MJPEG fast, raw 720p slow) at their real rates; see fake_usb_camera.h.
  bool usbCamera = false;
};

// Registers the fake device provider in this process (once) and lists `devices` from now on; a device monitor that
// watches sees the difference come and go, as with devices plugged in and out.
void installFakeDevices(FakeDeviceSet devices = {});

// Registers the fake device provider with a plugin: the default devices unless installFakeDevices chose others.
gboolean registerFakeDeviceProvider(GstPlugin* plugin);

}  // namespace zelvaro::test
