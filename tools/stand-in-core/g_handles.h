#pragma once
// Owners for the GLib handles the stand-in holds.
#include <memory>

#include <gio/gio.h>
#include <glib.h>

namespace standin {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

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
