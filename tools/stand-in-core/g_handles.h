#pragma once
// Owners for the GLib handles the stand-in holds, beside the shared ones of the platform.
#include <memory>

#include <gio/gio.h>
#include <glib.h>

#include "platform/async/gref.h"

namespace standin {

template <class T>
using GObjectPtr = async::GRef<T>;
using GErrorPtr = async::ErrorPtr;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

// A GSource id removed when the owner goes.
class SourceId {
 public:
  SourceId() = default;
  explicit SourceId(guint id) : _id(id) {}
  SourceId(const SourceId&) = delete;
  SourceId& operator=(const SourceId&) = delete;
  SourceId(SourceId&& other) noexcept : _id(other.release()) {}
  SourceId& operator=(SourceId&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~SourceId() { reset(); }
  void reset(guint id = 0) {
    if (_id) g_source_remove(_id);
    _id = id;
  }
  guint release() {
    guint id = _id;
    _id = 0;
    return id;
  }

 private:
  guint _id = 0;
};

}  // namespace standin
