#include "support/gui/sweeps.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>

#include "support/gui/real_input.h"

namespace sweeps {
namespace {

int controlCount = 0;
int hiddenCount = 0;
// The controls the last press sweep reached, held for the keyboard sweep that follows it.
std::vector<GtkWidget*> reachedByPress;

void forgetReached() {
  for (GtkWidget* w : reachedByPress) g_object_unref(w);
  reachedByPress.clear();
}

template <class F>
void forEachChild(GtkWidget* widget, F&& f) {
  if (!GTK_IS_CONTAINER(widget)) return;
  std::vector<GtkWidget*> children;
  gtk_container_forall(
      GTK_CONTAINER(widget), [](GtkWidget* c, gpointer list) { static_cast<std::vector<GtkWidget*>*>(list)->push_back(c); },
      &children);
  for (GtkWidget* c : children) f(c);
}

// Pressable cards and tiles, segmented pickers, dots: a widget of its own window that shows a
// cursor of its own over it takes presses (a pressable only while it has an action).
bool ownCursor(GtkWidget* widget) {
  if (!gtk_widget_get_has_window(widget) || GTK_IS_WINDOW(widget)) return false;
  GdkWindow* window = gtk_widget_get_window(widget);
  return window && gdk_window_get_cursor(window) != nullptr;
}

bool isControl(GtkWidget* widget) {
  if (GTK_IS_BUTTON(widget) || GTK_IS_SWITCH(widget) || GTK_IS_ENTRY(widget) || GTK_IS_COMBO_BOX(widget) ||
      GTK_IS_RANGE(widget)) {
    return !GTK_IS_SCROLLBAR(widget);
  }
  if (GTK_IS_TEXT_VIEW(widget)) return gtk_text_view_get_editable(GTK_TEXT_VIEW(widget));
  return ownCursor(widget);
}

void collect(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  if (!gtk_widget_get_mapped(widget) || !gtk_widget_is_sensitive(widget)) return;
  if (gtk_widget_get_opacity(widget) == 0) return;
  if (isControl(widget)) out.push_back(widget);
  forEachChild(widget, [&](GtkWidget* c) { collect(c, out); });
}

std::string describe(GtkWidget* widget) {
  if (!widget) return "nothing of this program";
  std::string text = G_OBJECT_TYPE_NAME(widget);
  const char* name = gtk_widget_get_name(widget);
  if (name && std::strcmp(name, G_OBJECT_TYPE_NAME(widget)) != 0) text += " \"" + std::string(name) + "\"";
  if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget))) {
    text += std::string(" labelled \"") + gtk_button_get_label(GTK_BUTTON(widget)) + "\"";
  }
  // The nearest named ancestor tells where an unnamed widget is.
  for (GtkWidget* a = gtk_widget_get_parent(widget); a; a = gtk_widget_get_parent(a)) {
    const char* n = gtk_widget_get_name(a);
    if (n && std::strcmp(n, G_OBJECT_TYPE_NAME(a)) != 0) {
      text += " in \"" + std::string(n) + "\"";
      break;
    }
  }
  return text;
}

// The deepest mapped widget at a point of the window (window coordinates).
GtkWidget* widgetAt(GtkWidget* window, int x, int y) {
  GtkWidget* found = window;
  bool descended = true;
  while (descended) {
    descended = false;
    GtkWidget* inner = nullptr;
    forEachChild(found, [&](GtkWidget* c) {
      if (!gtk_widget_get_mapped(c)) return;
      int cx = 0, cy = 0;
      if (!gtk_widget_translate_coordinates(window, c, x, y, &cx, &cy)) return;
      // Later children lie above earlier ones (overlays).
      if (cx >= 0 && cy >= 0 && cx < gtk_widget_get_allocated_width(c) && cy < gtk_widget_get_allocated_height(c)) {
        inner = c;
      }
    });
    if (inner) {
      found = inner;
      descended = true;
    }
  }
  return found;
}

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  long pixels = 0;
  void add(int x, int y, int w, int h, long n) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x + w);
    y1 = std::max(y1, y + h);
    pixels += n;
  }
  bool empty() const { return pixels == 0; }
};

// `under` names what lies at a point of the picture; empty when nothing is known there.
std::string region(const char* what, const Box& box, int width, int height,
                   const std::function<std::string(int, int)>& under) {
  std::ostringstream line;
  line << what << ": " << box.pixels << " pixels (" << (100.0 * box.pixels / (double(width) * height))
       << " % of the window) within x " << box.x0 << ".." << box.x1 << ", y " << box.y0 << ".." << box.y1;
  const std::string name = under ? under((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2) : std::string();
  if (!name.empty()) line << ", under " << name;
  return line.str();
}

std::vector<std::string> scanPicture(GdkPixbuf* picture, const std::function<std::string(int, int)>& under) {
  const int width = gdk_pixbuf_get_width(picture), height = gdk_pixbuf_get_height(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture), channels = gdk_pixbuf_get_n_channels(picture);
  const guchar* pixels = gdk_pixbuf_read_pixels(picture);
  auto at = [&](int x, int y) { return pixels + y * stride + x * channels; };
  const auto& root = real_input::rootColour;
  Box bare, black;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guchar* p = at(x, y);
      if (p[0] == root[0] && p[1] == root[1] && p[2] == root[2]) bare.add(x, y, 1, 1, 1);
    }
  }
  // Text, icons and flag stripes may have pure black pixels; a block of them is an area left
  // unpainted on a window that takes transparency, or painted by a host below the program's own.
  constexpr int block = 12;
  for (int by = 0; by + block <= height; by += block) {
    for (int bx = 0; bx + block <= width; bx += block) {
      bool allBlack = true;
      for (int y = by; y < by + block && allBlack; ++y) {
        for (int x = bx; x < bx + block && allBlack; ++x) {
          const guchar* p = at(x, y);
          allBlack = p[0] == 0 && p[1] == 0 && p[2] == 0;
        }
      }
      if (allBlack) black.add(bx, by, block, block, block * block);
    }
  }
  std::vector<std::string> lines;
  if (!bare.empty()) lines.push_back(region("unpainted (the screen behind shows)", bare, width, height, under));
  if (!black.empty()) lines.push_back(region("pure black", black, width, height, under));
  return lines;
}

}  // namespace

Gtk::Widget& activeLayer(Gtk::Window& window) {
  GtkWidget* top = nullptr;
  std::vector<GtkWidget*> stack{GTK_WIDGET(window.gobj())};
  while (!stack.empty()) {
    GtkWidget* w = stack.back();
    stack.pop_back();
    const char* name = gtk_widget_get_name(w);
    if (GTK_IS_OVERLAY(w) && name && std::strcmp(name, "overlay-host") == 0) {
      forEachChild(w, [&](GtkWidget* c) {
        const char* n = gtk_widget_get_name(c);
        // A sheet sliding out takes no input (its frame is above its child): the one under it is on top.
        const bool closing = GTK_IS_EVENT_BOX(c) && gtk_event_box_get_above_child(GTK_EVENT_BOX(c));
        if (gtk_widget_get_mapped(c) && n && std::strncmp(n, "sheet:", 6) == 0 && !closing) top = c;
      });
      break;
    }
    forEachChild(w, [&](GtkWidget* c) { stack.push_back(c); });
  }
  return top ? *Glib::wrap(top) : static_cast<Gtk::Widget&>(window);
}

std::vector<std::string> unreachedControls(Gtk::Window& window) {
  std::vector<GtkWidget*> controls;
  collect(activeLayer(window).gobj(), controls);
  // A press runs the loop, in which a control may go (a toast's button, a sheet's last frame):
  // each is held until the sweep is over, and one no longer on screen is passed over.
  for (GtkWidget* control : controls) g_object_ref(control);
  std::vector<std::string> misses;
  controlCount = 0;
  hiddenCount = 0;
  forgetReached();
  const auto gone = [](GtkWidget* control) {
    return gtk_widget_in_destruction(control) || !gtk_widget_get_mapped(control);
  };
  for (GtkWidget* control : controls) {
    if (gone(control)) continue;
    Gtk::Widget& w = *Glib::wrap(control);
    bool reaches = false;
    bool shown = true;
    GtkWidget* target = nullptr;
    try {
      // A control that moves while it is looked at and pressed (a notice carousel turning to its
      // next page on a slow machine) is looked at again once it rests, where it then is.
      for (int look = 0; look < 3; ++look) {
        const auto place = real_input::onScreen(w);
        shown = real_input::visibleOnScreen(w);
        if (!shown) break;
        reaches = real_input::pressReaches(w);
        if (!reaches) target = real_input::pressTarget(w);
        if (reaches || gone(control) || real_input::onScreen(w) == place) break;
        real_input::waitSettled(w);
        if (gone(control)) break;
      }
      if (!shown || gone(control)) continue;
    } catch (const std::runtime_error&) {
      // The layer went while the press waited for its events (a sheet's last frame).
      if (gone(control)) continue;
      throw;
    }
    ++controlCount;
    if (reaches) {
      reachedByPress.push_back(GTK_WIDGET(g_object_ref(control)));
      continue;
    }
    // Under a bar or a card drawn over it (a list's end under the tab bar), a control is out of
    // sight, as a person sees; a press taken by something around the control that draws
    // nothing over it (an input window of a card holding a button), or by nothing, is a fault.
    if (target && !gtk_widget_is_ancestor(control, target)) {
      --controlCount;
      ++hiddenCount;
      continue;
    }
    misses.push_back(describe(control) + " is covered: a press at its middle reaches " + describe(target));
  }
  // The pointer leaves no hover behind on the picture of the next step.
  if (!controls.empty()) real_input::leave(window);
  for (GtkWidget* control : controls) g_object_unref(control);
  return misses;
}

int lastControlCount() { return controlCount; }
int lastHiddenCount() { return hiddenCount; }

namespace {

// Every scrolled window's place, so that a sweep that scrolled them as the focus went round
// leaves the window as it found it.
std::vector<std::pair<GtkAdjustment*, double>> scrollPlaces(GtkWidget* widget) {
  std::vector<std::pair<GtkAdjustment*, double>> places;
  std::vector<GtkWidget*> stack{widget};
  while (!stack.empty()) {
    GtkWidget* w = stack.back();
    stack.pop_back();
    if (GTK_IS_SCROLLED_WINDOW(w)) {
      for (GtkAdjustment* a : {gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(w)),
                               gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(w))}) {
        places.emplace_back(GTK_ADJUSTMENT(g_object_ref(a)), gtk_adjustment_get_value(a));
      }
    }
    forEachChild(w, [&](GtkWidget* c) { stack.push_back(c); });
  }
  return places;
}

}  // namespace

KeyboardSweep keyboardSweep(Gtk::Window& window) {
  KeyboardSweep result;
  GtkWindow* gtkWindow = window.gobj();
  const auto places = scrollPlaces(GTK_WIDGET(gtkWindow));
  Gtk::Widget& layer = activeLayer(window);
  // Round the stops forward, from the focus nowhere; a stop seen twice ends the round (the
  // first one, or a loop that never comes back to it), and a bound ends a round gone astray.
  window.unset_focus();
  std::vector<GtkWidget*> stops;
  const int limit = 4 * int(reachedByPress.size()) + 40;
  // Reading order: a stop never lies wholly above the one before it (where it stood when it had
  // the focus: a list scrolls as the focus goes down it).
  int lastTop = -1, lastBottom = -1;
  GtkWidget* last = nullptr;
  for (int i = 0; i < limit; ++i) {
    real_input::pressKey(layer, GDK_KEY_Tab);
    GtkWidget* focus = gtk_window_get_focus(gtkWindow);
    if (!focus) continue;
    if (std::find(stops.begin(), stops.end(), focus) != stops.end()) {
      if (focus != stops.front()) result.misses.push_back("Tab goes round a loop that does not come back to the first stop, at " + describe(focus));
      break;
    }
    stops.push_back(focus);
    int x = 0, top = 0;
    if (gtk_widget_translate_coordinates(focus, GTK_WIDGET(gtkWindow), 0, 0, &x, &top)) {
      const int bottom = top + gtk_widget_get_allocated_height(focus);
      if (last && bottom <= lastTop) {
        result.misses.push_back("Tab goes up from " + describe(last) + " (y " + std::to_string(lastTop) + ".." +
                                std::to_string(lastBottom) + ") to " + describe(focus) + " (y " + std::to_string(top) +
                                ".." + std::to_string(bottom) + "), against the reading order");
      }
      last = focus;
      lastTop = top;
      lastBottom = bottom;
    }
  }
  result.stops = int(stops.size());
  for (GtkWidget* c : reachedByPress) {
    ++result.byPointer;
    const bool reached = std::any_of(stops.begin(), stops.end(), [c](GtkWidget* f) {
      return f == c || gtk_widget_is_ancestor(f, c);
    });
    if (reached) ++result.byTab;
    else result.misses.push_back(describe(c) + " takes a press but Tab never reaches it");
  }
  for (GtkWidget* stop : stops) {
    const char* name = atk_object_get_name(gtk_widget_get_accessible(stop));
    if (!name || !*name) result.misses.push_back(describe(stop) + " takes the focus but has no name a screen reader can say");
  }
  // Back round: Shift+Tab from the first stop visits the same stops in reverse.
  if (!stops.empty() && gtk_window_get_focus(gtkWindow) == stops.front()) {
    for (std::size_t i = stops.size(); i-- > 0;) {
      real_input::pressKey(layer, GDK_KEY_Tab, GDK_SHIFT_MASK);
      GtkWidget* focus = gtk_window_get_focus(gtkWindow);
      if (focus != stops[i]) {
        result.misses.push_back("Shift+Tab goes to " + describe(focus) + " where Tab came from " + describe(stops[i]));
        break;
      }
    }
  }
  // The next step starts as a person would leave it: nothing focused, nothing scrolled.
  window.unset_focus();
  for (const auto& [adjustment, value] : places) {
    gtk_adjustment_set_value(adjustment, value);
    g_object_unref(adjustment);
  }
  real_input::waitSettled(window);
  return result;
}

std::vector<std::string> unpaintedRegions(Gtk::Window& window) {
  const real_input::Picture picture = real_input::screenPicture(window);
  GtkWidget* w = GTK_WIDGET(window.gobj());
  return scanPicture(picture.get(), [w](int x, int y) { return describe(widgetAt(w, x, y)); });
}

std::vector<std::string> unpaintedRegions(GdkPixbuf* picture) { return scanPicture(picture, {}); }

namespace {

std::string describeWidget(GtkWidget* widget) {
  std::string line = G_OBJECT_TYPE_NAME(widget);
  const char* name = gtk_widget_get_name(widget);
  if (name && *name && std::strcmp(name, G_OBJECT_TYPE_NAME(widget)) != 0) line += " \"" + std::string(name) + "\"";
  if (GTK_IS_LABEL(widget)) {
    std::string text = gtk_label_get_text(GTK_LABEL(widget));
    if (text.size() > 60) text = text.substr(0, 60) + "…";
    line += " (" + text + ")";
  }
  return line + " " + std::to_string(gtk_widget_get_allocated_width(widget)) + "×" +
         std::to_string(gtk_widget_get_allocated_height(widget));
}

// The innermost widgets that ask for more width than the window has: what widens it. Pages and
// tabs out of sight count too, since the stacks that hold them ask for the widest.
void tooWide(GtkWidget* widget, int width, std::vector<std::string>& found) {
  if (!gtk_widget_get_visible(widget)) return;
  // A list that scrolls sideways asks for no more than its own width, whatever it holds.
  if (GTK_IS_SCROLLED_WINDOW(widget)) {
    GtkPolicyType horizontal = GTK_POLICY_NEVER;
    gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(widget), &horizontal, nullptr);
    if (horizontal != GTK_POLICY_NEVER) return;
  }
  const std::size_t before = found.size();
  forEachChild(widget, [&](GtkWidget* child) { tooWide(child, width, found); });
  if (found.size() != before || found.size() >= 8 || GTK_IS_WINDOW(widget)) return;
  int minimum = 0;
  gtk_widget_get_preferred_width(widget, &minimum, nullptr);
  if (minimum <= width) return;
  // No child asks for that much alone: what they ask for side by side.
  std::string parts;
  forEachChild(widget, [&](GtkWidget* child) {
    if (!gtk_widget_get_visible(child)) return;
    int childMinimum = 0;
    gtk_widget_get_preferred_width(child, &childMinimum, nullptr);
    parts += (parts.empty() ? "" : " + ") + describeWidget(child) + " asks " + std::to_string(childMinimum);
  });
  found.push_back(describeWidget(widget) + ", asks for " + std::to_string(minimum) +
                  (parts.empty() ? "" : ": " + parts));
}

}  // namespace

std::string windowSize(Gtk::Window& window) {
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
  if (!gdkWindow) return "unrealized";
  return std::to_string(gdk_window_get_width(gdkWindow)) + "×" + std::to_string(gdk_window_get_height(gdkWindow));
}

std::vector<std::string> windowSizeFaults(Gtk::Window& window, int width, int height) {
  const std::string expected = std::to_string(width) + "×" + std::to_string(height);
  const std::string actual = windowSize(window);
  if (actual == expected) return {};
  std::vector<std::string> lines = {"the window is " + actual + ", not " + expected};
  tooWide(GTK_WIDGET(window.gobj()), width, lines);
  return lines;
}

namespace {

void findCutLabels(GtkWidget* widget, const std::function<bool(GtkWidget*)>& mayCut, std::vector<std::string>& found) {
  if (!gtk_widget_get_mapped(widget) || !gtk_widget_get_child_visible(widget)) return;
  forEachChild(widget, [&](GtkWidget* child) { findCutLabels(child, mayCut, found); });
  if (!GTK_IS_LABEL(widget) || gtk_label_get_text(GTK_LABEL(widget))[0] == '\0') return;
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(widget));
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  std::string why;
  if (pango_layout_is_ellipsized(layout)) {
    why = "ends in an ellipsis";
  } else if (width > gtk_widget_get_allocated_width(widget) + 1 || height > gtk_widget_get_allocated_height(widget) + 1) {
    why = "laid out " + std::to_string(width) + "×" + std::to_string(height) + " in its room";
  }
  if (why.empty() || mayCut(widget)) return;
  std::string place;
  for (GtkWidget* up = gtk_widget_get_parent(widget); up && place.empty(); up = gtk_widget_get_parent(up)) {
    const char* name = gtk_widget_get_name(up);
    if (name && *name && std::strcmp(name, G_OBJECT_TYPE_NAME(up)) != 0) place = std::string(" in \"") + name + "\"";
  }
  found.push_back(describeWidget(widget) + place + ": " + why);
}

}  // namespace

std::vector<std::string> cutLabels(Gtk::Window& window, const std::function<bool(GtkWidget* label)>& mayCut) {
  std::vector<std::string> found;
  findCutLabels(GTK_WIDGET(window.gobj()), mayCut, found);
  return found;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += "\n  " + l;
  return text;
}

}  // namespace sweeps
