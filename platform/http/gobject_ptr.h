#pragma once
// The owners the HTTP layer holds its GLib handles in: the runtime's, under short names, plus
// one for g_free'd texts.
#include <memory>

#include <glib.h>

#include "platform/async/gref.h"

namespace http {

template <class T>
using GObjectPtr = async::GRef<T>;
using async::adopt;
using async::retain;
using GBytesPtr = async::BytesRef;
using GErrorPtr = async::ErrorPtr;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

}  // namespace http
