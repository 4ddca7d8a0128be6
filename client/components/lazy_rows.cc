/*
 * Counts how many of the list's rows exist and asks the callback for the following indices when
 * the end of the built part comes near. reset starts a list with its first batch; after that the
 * adjustment's signals drive fill, which adds one batch at a time.
 */
#include "client/components/lazy_rows.h"

#include <algorithm>

namespace client {

LazyRows::LazyRows(Gtk::ScrolledWindow& scroll, std::function<void(std::size_t)> build)
    : _scroll(scroll), _build(std::move(build)) {
  auto adjustment = _scroll.get_vadjustment();
  _scrolled = adjustment->signal_value_changed().connect([this] { fill(); });
  _resized = adjustment->signal_changed().connect([this] { fill(); });
}

void LazyRows::reset(std::size_t count, bool keepPlace) {
  const std::size_t had = _built;
  _count = count;
  _built = 0;
  if (!keepPlace) _scroll.get_vadjustment()->set_value(0);
  // Keeping the place, 90 rows before give 90 again, but 5 give 30; buildMore stops at the new
  // count.
  buildMore(keepPlace ? std::max(had, firstRows) : firstRows);
}

void LazyRows::buildMore(std::size_t count) {
  // A row's own size change reaches fill() while it is being added.
  _building = true;
  const std::size_t end = std::min(_count, _built + count);
  for (; _built < end; ++_built) _build(_built);
  _building = false;
}

void LazyRows::fill() {
  if (_building || _built >= _count || !_scroll.get_mapped()) return;
  auto adjustment = _scroll.get_vadjustment();
  const double page = adjustment->get_page_size();
  if (page <= 0) return;  // not laid out yet
  // With a page of 600 and an upper end of 3000, building starts at value 1200.
  if (adjustment->get_value() + 3 * page >= adjustment->get_upper()) buildMore(rowsPerStep);
}

}  // namespace client
