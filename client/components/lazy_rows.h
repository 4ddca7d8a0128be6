#pragma once
// Builds a long list's rows as the list scrolls towards them, a few screens ahead, not all at
// once: a machine runs hundreds of processes, and a user may store thousands of routing rules.
// Building every row up front holds the window for seconds and its memory for as long as the
// page is open.
#include <cstddef>
#include <functional>

#include <gtkmm/scrolledwindow.h>

#include "platform/ui/scoped_connection.h"

namespace client {

class LazyRows {
 public:
  static constexpr std::size_t firstRows = 30;
  static constexpr std::size_t rowsPerStep = 30;

  // `build(i)` appends (and shows) row i inside `scroll`; rows are asked for in order from 0.
  LazyRows(Gtk::ScrolledWindow& scroll, std::function<void(std::size_t)> build);
  LazyRows(const LazyRows&) = delete;
  LazyRows& operator=(const LazyRows&) = delete;

  // A new list of `count` rows, the old rows already taken out by the caller: back to its top
  // with the first rows built, or, keeping its place, with as many rows as it had (an edit of one
  // entry must not throw the user back to the top).
  void reset(std::size_t count, bool keepPlace = false);
  std::size_t built() const { return _built; }

 private:
  void buildMore(std::size_t count);
  // Told whenever the list scrolls or its size changes: builds the next rows once the view comes
  // within two screens of the last one built.
  void fill();

  Gtk::ScrolledWindow& _scroll;
  std::function<void(std::size_t)> _build;
  std::size_t _count = 0, _built = 0;
  bool _building = false;
  ui::ScopedConnection _scrolled, _resized;
};

}  // namespace client
