#pragma once

#include <gst/gst.h>

#include <initializer_list>
#include <vector>

namespace zelvaro::media::gst {

// A chain of elements fed by one request pad of a tee, living in the tee's bin while the bin runs.
class TeeBranch {
 public:
  TeeBranch() = default;
  // Links `elements` in order (taking them), adds them to the tee's bin, raises them to its state and feeds the first
  // from a new tee pad. Fails (returns an empty branch) when the chain cannot be linked.
  TeeBranch(GstElement* tee, std::initializer_list<GstElement*> elements);
  TeeBranch(TeeBranch&& other) noexcept;
  TeeBranch& operator=(TeeBranch&& other) noexcept;
  ~TeeBranch();

  bool attached() const { return teePad_ != nullptr; }
  // Takes the chain out of the running bin. Only while the bin still exists: a bin that went away took it along.
  void detach();
  // Forgets the chain without touching it, for a bin that is already gone.
  void abandon();

 private:
  GstElement* tee_ = nullptr;
  GstElement* bin_ = nullptr;
  GstPad* teePad_ = nullptr;
  std::vector<GstElement*> elements_;
};

// Takes `element` out of its running bin without the bin's own state changes raising it again.
void takeOut(GstElement* bin, GstElement* element);

}  // namespace zelvaro::media::gst
