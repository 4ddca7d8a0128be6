#pragma once
// Owners for the handles of GLib and its object system, for every layer of the program (the
// engine, the plug-ins and the tools too): nothing else in the program calls an unref or a free
// of these types, except to hand a C API the function it calls itself (a GDestroyNotify).
//
//   auto session = glib::adopt(soup_session_new());   // a "transfer full" value: ours now
//   auto kept = glib::retain(borrowed);               // a "transfer none" value we keep
#include <cstddef>
#include <memory>
#include <utility>

#include <glib-object.h>

namespace glib {

// How a reference-counted type is shared and let go. GObject-derived types take the first; the
// others name their own functions.
template <class T>
struct Counting {
  static void ref(T* p) { g_object_ref(p); }
  static void unref(T* p) { g_object_unref(p); }
};
template <class T, T* (*RefFn)(T*), void (*UnrefFn)(T*)>
struct CountedBy {
  static void ref(T* p) { RefFn(p); }
  static void unref(T* p) { UnrefFn(p); }
};
template <>
struct Counting<GBytes> : CountedBy<GBytes, g_bytes_ref, g_bytes_unref> {};
template <>
struct Counting<GSource> : CountedBy<GSource, g_source_ref, g_source_unref> {};
template <>
struct Counting<GRegex> : CountedBy<GRegex, g_regex_ref, g_regex_unref> {};
template <>
struct Counting<GMainContext> : CountedBy<GMainContext, g_main_context_ref, g_main_context_unref> {};
template <>
struct Counting<GMainLoop> : CountedBy<GMainLoop, g_main_loop_ref, g_main_loop_unref> {};

// One reference to a reference-counted instance. A copy takes a reference of its own; a move
// hands over the one it holds and leaves the source empty.
template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  // Takes over a reference the caller owns, as adopt() does.
  explicit Ref(T* owned) noexcept : _p(owned) {}
  Ref(const Ref& other) noexcept : _p(other._p) {
    if (_p) Counting<T>::ref(_p);
  }
  Ref(Ref&& other) noexcept : _p(std::exchange(other._p, nullptr)) {}
  // By value: a copy, a move and an assignment to itself all come down to one swap.
  Ref& operator=(Ref other) noexcept {
    std::swap(_p, other._p);
    return *this;
  }
  ~Ref() { reset(); }

  T* get() const noexcept { return _p; }
  T* operator->() const noexcept { return _p; }
  explicit operator bool() const noexcept { return _p != nullptr; }

  // Lets go of the reference held and takes over `owned` (one the caller owned) instead.
  void reset(T* owned = nullptr) noexcept {
    if (T* old = std::exchange(_p, owned)) Counting<T>::unref(old);
  }
  // Hands the reference over to the caller, who then owns it.
  [[nodiscard]] T* release() noexcept { return std::exchange(_p, nullptr); }

  friend bool operator==(const Ref& a, const Ref& b) noexcept { return a._p == b._p; }
  friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a._p == nullptr; }

 private:
  T* _p = nullptr;
};

// Takes over a reference the caller owns (a "transfer full" value: a *_new() or *_finish() result).
template <class T>
Ref<T> adopt(T* owned) noexcept {
  return Ref<T>(owned);
}

// Adds a reference of its own (a "transfer none" value to keep).
template <class T>
Ref<T> retain(T* borrowed) noexcept {
  if (borrowed) Counting<T>::ref(borrowed);
  return Ref<T>(borrowed);
}

struct ErrorFree {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
// A GError a call set (not shared: there is nothing to count).
using Error = std::unique_ptr<GError, ErrorFree>;

struct Free {
  void operator()(gpointer memory) const noexcept { g_free(memory); }
};
// A text GLib allocated and the caller frees.
using Chars = std::unique_ptr<char, Free>;

// A source attached to a main context by id (g_timeout_add, g_unix_signal_add, ...), removed when
// the owner goes.
class SourceId {
 public:
  SourceId() noexcept = default;
  explicit SourceId(guint id) noexcept : _id(id) {}
  SourceId(const SourceId&) = delete;
  SourceId& operator=(const SourceId&) = delete;
  SourceId(SourceId&& other) noexcept : _id(other.release()) {}
  SourceId& operator=(SourceId&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~SourceId() { reset(); }

  void reset(guint id = 0) noexcept {
    if (guint old = std::exchange(_id, id)) g_source_remove(old);
  }
  // Hands the id over; the source stays attached.
  guint release() noexcept { return std::exchange(_id, 0); }

 private:
  guint _id = 0;
};

}  // namespace glib
