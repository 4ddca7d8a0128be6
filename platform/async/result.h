#pragma once
// The outcome of a finished operation: a value (or nothing, for void) or an exception.
#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace async::detail {

struct Unit {};

template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;

template <class T>
class Result {
 public:
  bool ready() const { return _v.index() != 0; }
  bool failed() const { return _v.index() == 2; }

  template <class... A>
  void setValue(A&&... a) { _v.template emplace<1>(std::forward<A>(a)...); }
  void setError(std::exception_ptr e) { _v.template emplace<2>(std::move(e)); }
  std::exception_ptr error() const { return failed() ? std::get<2>(_v) : nullptr; }

  // Moves the value out, or rethrows.
  T take() {
    if (_v.index() == 2) std::rethrow_exception(std::get<2>(_v));
    if constexpr (!std::is_void_v<T>) return std::move(std::get<1>(_v));
  }
  // Copies the value out, or rethrows (several joiners of one result).
  T copy() const {
    if (_v.index() == 2) std::rethrow_exception(std::get<2>(_v));
    if constexpr (!std::is_void_v<T>) return std::get<1>(_v);
  }

 private:
  std::variant<std::monostate, Stored<T>, std::exception_ptr> _v;
};

}  // namespace async::detail
