/*
 * Builds and tears down a chain of elements fed by one tee request pad inside the tee's running
 * bin. The constructor adds and links the chain, raises each element to the bin's state, then
 * requests a tee pad and links it to the first element's sink. detach undoes this in reverse: it
 * unlinks and releases the pad, then takes each element out. Moves hand all four fields over and
 * leave the source empty, so a moved-from branch detaches nothing.
 */
#include "tee_branch.h"

#include <utility>

namespace zelvaro::media::gst {

void takeOut(GstElement* bin, GstElement* element) {
  gst_element_set_locked_state(element, TRUE);
  gst_element_set_state(element, GST_STATE_NULL);
  gst_bin_remove(GST_BIN(bin), element);
}

TeeBranch::TeeBranch(GstElement* tee, std::initializer_list<GstElement*> elements)
    : tee_(tee), bin_(GST_ELEMENT(gst_element_get_parent(tee))), elements_(elements) {
  // The bin outlives the branch by contract; no reference is kept, so a bin going away is not held back.
  gst_object_unref(bin_);
  GstElement* previous = nullptr;
  for (GstElement* element : elements_) {
    gst_bin_add(GST_BIN(bin_), element);
    // On a failed link, the elements already added are removed again and elements_ is cleared;
    // teePad_ stays null, so attached() is false and detach returns at once.
    if (previous && !gst_element_link(previous, element)) {
      for (GstElement* added : elements_)
        if (GST_ELEMENT_PARENT(added) == bin_)
          gst_bin_remove(GST_BIN(bin_), added);
      elements_.clear();
      return;
    }
    previous = element;
  }
  // States are raised only once every link in the chain is in place.
  for (GstElement* element : elements_)
    gst_element_sync_state_with_parent(element);
  // The tee pad is linked last, so media reaches the chain only after it runs.
  teePad_ = gst_element_request_pad_simple(tee_, "src_%u");
  GstPad* first = gst_element_get_static_pad(elements_.front(), "sink");
  gst_pad_link(teePad_, first);
  gst_object_unref(first);
}

TeeBranch::TeeBranch(TeeBranch&& other) noexcept
    : tee_(std::exchange(other.tee_, nullptr)),
      bin_(std::exchange(other.bin_, nullptr)),
      teePad_(std::exchange(other.teePad_, nullptr)),
      elements_(std::exchange(other.elements_, {})) {}

TeeBranch& TeeBranch::operator=(TeeBranch&& other) noexcept {
  if (this != &other) {
    detach();
    tee_ = std::exchange(other.tee_, nullptr);
    bin_ = std::exchange(other.bin_, nullptr);
    teePad_ = std::exchange(other.teePad_, nullptr);
    elements_ = std::exchange(other.elements_, {});
  }
  return *this;
}

TeeBranch::~TeeBranch() {
  detach();
}

void TeeBranch::detach() {
  // An empty, failed or moved-from branch has no pad and stops here.
  if (!teePad_)
    return;
  GstPad* first = gst_element_get_static_pad(elements_.front(), "sink");
  gst_pad_unlink(teePad_, first);
  gst_object_unref(first);
  gst_element_release_request_pad(tee_, teePad_);
  gst_object_unref(teePad_);
  teePad_ = nullptr;
  // The first element first: its thread is the one feeding the rest, and stopping it joins that thread.
  for (GstElement* element : elements_)
    takeOut(bin_, element);
  elements_.clear();
}

void TeeBranch::abandon() {
  // Only the reference to our pad is dropped; the elements are left alone, since the bin that held
  // them is gone.
  if (teePad_)
    gst_object_unref(teePad_);
  teePad_ = nullptr;
  elements_.clear();
}

}  // namespace zelvaro::media::gst
