#pragma once
// Owners for GLib handles that GIO finish functions hand over.
#include <memory>
#include <utility>

#include <glib-object.h>

namespace async {

struct GObjectUnref {
  void operator()(gpointer p) const noexcept {
    if (p) g_object_unref(p);
  }
};

// Sole owner of one reference to a GObject-derived instance.
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller owns (a "transfer full" return value).
template <class T>
GRef<T> adopt(T* p) {
  return GRef<T>(p);
}

// Adds a reference of its own (a "transfer none" value to keep).
template <class T>
GRef<T> retain(T* p) {
  if (p) g_object_ref(p);
  return GRef<T>(p);
}

struct GBytesUnref {
  void operator()(GBytes* b) const noexcept {
    if (b) g_bytes_unref(b);
  }
};
using BytesRef = std::unique_ptr<GBytes, GBytesUnref>;

struct GRegexUnref {
  void operator()(GRegex* r) const noexcept {
    if (r) g_regex_unref(r);
  }
};
using RegexRef = std::unique_ptr<GRegex, GRegexUnref>;

struct GErrorFree {
  void operator()(GError* e) const noexcept {
    if (e) g_error_free(e);
  }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace async
