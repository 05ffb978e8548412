#pragma once

#include <gst/gst.h>

#include <memory>

namespace zelvaro::media::gst {

struct GstObjectUnref {
  void operator()(gpointer object) const {
    if (object)
      gst_object_unref(object);
  }
};

// Owns one reference to a GstObject (element, pad, device, bus, monitor).
template <typename T>
using GstPtr = std::unique_ptr<T, GstObjectUnref>;

struct GstCapsUnref {
  void operator()(GstCaps* caps) const {
    if (caps)
      gst_caps_unref(caps);
  }
};

// Owns one reference to caps.
using GstCapsPtr = std::unique_ptr<GstCaps, GstCapsUnref>;

// Initialises GStreamer once per process; safe to call from every entry point of the engine.
void ensureGStreamer();

}  // namespace zelvaro::media::gst
