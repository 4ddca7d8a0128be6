#include "support/gui/real_input.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "platform/async/run.h"
#include "support/gui/ui_testing.h"

namespace real_input {
namespace {

using namespace std::chrono_literals;

Display* xDisplay() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) throw std::runtime_error("real input needs an X11 display");
  return GDK_DISPLAY_XDISPLAY(display);
}

void pumpPending() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

// Every event GDK hands out passes here first: the program still gets it, unless a press is
// being aimed (pressTarget), which keeps the button events back and notes where they went.
struct Tap {
  bool swallowButtons = false;
  GdkWindow* pressWindow = nullptr;
  bool pressSeen = false;
  bool releaseSeen = false;
};
Tap tap;

// The server hands fake input over to its input handling later, so a round trip does not mean
// the events are out: each action waits for its own events to reach GDK.
struct Seen {
  long presses = 0, releases = 0, scrolls = 0, keyReleases = 0, crossings = 0;
};
Seen seen;

void eventHook(GdkEvent* event, gpointer) {
  const GdkEventType type = event->type;
  if (type == GDK_BUTTON_PRESS) ++seen.presses;
  if (type == GDK_BUTTON_RELEASE) ++seen.releases;
  if (type == GDK_SCROLL) ++seen.scrolls;
  if (type == GDK_KEY_RELEASE) ++seen.keyReleases;
  if (type == GDK_ENTER_NOTIFY || type == GDK_LEAVE_NOTIFY) ++seen.crossings;
  const bool button = type == GDK_BUTTON_PRESS || type == GDK_BUTTON_RELEASE || type == GDK_2BUTTON_PRESS ||
                      type == GDK_3BUTTON_PRESS;
  if (tap.swallowButtons && button) {
    if (type == GDK_BUTTON_PRESS) {
      tap.pressSeen = true;
      if (tap.pressWindow) g_object_unref(tap.pressWindow);
      tap.pressWindow = GDK_WINDOW(g_object_ref(event->button.window));
    }
    if (type == GDK_BUTTON_RELEASE) tap.releaseSeen = true;
    return;
  }
  gtk_main_do_event(event);
}

void hookEvents() {
  static bool hooked = false;
  if (hooked) return;
  gdk_event_handler_set(eventHook, nullptr, nullptr);
  hooked = true;
}

// The fake input has reached the server and every event it caused has been handled: the
// server answers a round trip only after it has sent what came before it.
void settle() {
  XSync(xDisplay(), False);
  pumpPending();
}

GtkWidget* toplevelOf(Gtk::Widget& widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget.gobj());
  if (!top || !gtk_widget_is_toplevel(top) || !gtk_widget_get_mapped(top)) {
    throw std::runtime_error("the window of \"" + std::string(widget.get_name()) + "\" is not on screen");
  }
  return top;
}

// Under Xvfb no window manager gives a window the focus: take it as a click on it would.
void focusWindow(GtkWidget* top) {
  if (gtk_window_has_toplevel_focus(GTK_WINDOW(top))) return;
  GdkWindow* window = gtk_widget_get_window(top);
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  XSetInputFocus(xDisplay(), GDK_WINDOW_XID(window), RevertToParent, CurrentTime);
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
  settle();
  async::pumpUntil([&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(top)); }, 2s);
}

// Waits until the counter has moved past `before`.
void awaitSeen(const long& counter, long before) {
  XFlush(xDisplay());
  async::pumpUntil([&] { return counter > before; }, 2s);
  pumpPending();
}

// Whether the server's window is one of this program's top-level windows.
bool ownWindow(Window window) {
  if (window == 0) return false;
  GList* tops = gtk_window_list_toplevels();
  bool found = false;
  for (GList* item = tops; item && !found; item = item->next) {
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(item->data));
    found = gdkWindow && GDK_IS_X11_WINDOW(gdkWindow) && GDK_WINDOW_XID(gdkWindow) == window;
  }
  g_list_free(tops);
  return found;
}

void moveTo(int x, int y) {
  hookEvents();
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned mask = 0;
  Window rootWindow = 0, child = 0;
  Display* dpy = xDisplay();
  XQueryPointer(dpy, DefaultRootWindow(dpy), &rootWindow, &child, &rootX, &rootY, &winX, &winY, &mask);
  if (rootX == x && rootY == y) return;
  const Window from = child;
  const long crossings = seen.crossings;
  XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
  // Once the server reports the pointer there, the crossing and motion events it caused are
  // ahead of that answer.
  const auto until = std::chrono::steady_clock::now() + 2s;
  do {
    XQueryPointer(dpy, DefaultRootWindow(dpy), &rootWindow, &child, &rootX, &rootY, &winX, &winY, &mask);
  } while ((rootX != x || rootY != y) && std::chrono::steady_clock::now() < until);
  settle();
  // Queued is not handled: GDK holds events back while it draws a frame, and a pointer that
  // left a window must have left it before the test moves the clock on. So a move into or out of
  // a window of ours waits for its crossing. (Motion inside one is not waited for: a window that
  // asked for no motion gets none.)
  if (from != child && (ownWindow(from) || ownWindow(child))) awaitSeen(seen.crossings, crossings);
}

void button(unsigned number, bool down) {
  const bool wheel = number >= 4 && number <= 7;
  // A wheel's release makes no event of its own.
  if (wheel && !down) {
    XTestFakeButtonEvent(xDisplay(), number, False, CurrentTime);
    settle();
    return;
  }
  const long& counter = wheel ? seen.scrolls : down ? seen.presses : seen.releases;
  const long before = counter;
  XTestFakeButtonEvent(xDisplay(), number, down ? True : False, CurrentTime);
  awaitSeen(counter, before);
}

std::string nameOf(Gtk::Widget& widget) {
  std::string name = widget.get_name();
  return name.empty() ? G_OBJECT_TYPE_NAME(widget.gobj()) : name;
}

std::array<int, 2> aimAt(Gtk::Widget& widget, Point at) {
  GtkWidget* top = toplevelOf(widget);
  if (!widget.get_mapped()) throw std::runtime_error("\"" + nameOf(widget) + "\" is not on screen");
  focusWindow(top);
  return onScreen(widget, at);
}

struct KeyStroke {
  KeyCode code = 0;
  bool shift = false;
};

// A key that types the keyval: one of the keyboard's own, or a spare key given that keysym.
KeyStroke keyFor(unsigned keyval) {
  Display* dpy = xDisplay();
  KeySym sym = static_cast<KeySym>(keyval);
  KeyCode code = XKeysymToKeycode(dpy, sym);
  if (code != 0) {
    if (XkbKeycodeToKeysym(dpy, code, 0, 0) == sym) return {code, false};
    if (XkbKeycodeToKeysym(dpy, code, 0, 1) == sym) return {code, true};
  }
  int minCode = 0, maxCode = 0;
  XDisplayKeycodes(dpy, &minCode, &maxCode);
  int perCode = 0;
  KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
  KeyCode spare = 0;
  for (int c = maxCode; c >= minCode && !spare; --c) {
    bool empty = true;
    for (int i = 0; i < perCode; ++i) empty = empty && map[(c - minCode) * perCode + i] == NoSymbol;
    if (empty) spare = static_cast<KeyCode>(c);
  }
  XFree(map);
  if (!spare) throw std::runtime_error("no spare key to type keyval " + std::to_string(keyval));
  KeySym both[2] = {sym, sym};
  XChangeKeyboardMapping(dpy, spare, 2, both, 1);
  settle();
  return {spare, false};
}

void key(KeyCode code, bool down) {
  XTestFakeKeyEvent(xDisplay(), code, down ? True : False, CurrentTime);
}

// Frames run (the clock kept ticking) until `read` gives the same value three frames running.
void waitStill(GtkWidget* widget, const std::function<double()>& read) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  if (!clock) return;
  struct Watch {
    std::function<double()> read;
    double last;
    int still = 0;
  } watch{read, read()};
  gulong id = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](Watch* w) {
    const double now = w->read();
    w->still = now == w->last ? w->still + 1 : 0;
    w->last = now;
  }), &watch);
  gdk_frame_clock_begin_updating(clock);
  async::pumpUntil([&] { return watch.still >= 3; }, 2s);
  gdk_frame_clock_end_updating(clock);
  g_signal_handler_disconnect(clock, id);
}

}  // namespace

std::array<int, 2> onScreen(Gtk::Widget& widget, Point at) {
  GtkWidget* top = toplevelOf(widget);
  const double px = at.x >= 0 ? at.x : widget.get_allocated_width() / 2.0;
  const double py = at.y >= 0 ? at.y : widget.get_allocated_height() / 2.0;
  int tx = 0, ty = 0;
  if (!gtk_widget_translate_coordinates(widget.gobj(), top, static_cast<int>(std::floor(px)),
                                        static_cast<int>(std::floor(py)), &tx, &ty)) {
    throw std::runtime_error("\"" + nameOf(widget) + "\" has no place in its window");
  }
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  return {ox + tx, oy + ty};
}

bool visibleOnScreen(Gtk::Widget& widget, Point at) {
  GtkWidget* top = gtk_widget_get_toplevel(widget.gobj());
  if (!top || !gtk_widget_get_mapped(top) || !widget.get_mapped()) return false;
  const double px = at.x >= 0 ? at.x : widget.get_allocated_width() / 2.0;
  const double py = at.y >= 0 ? at.y : widget.get_allocated_height() / 2.0;
  for (GtkWidget* a = gtk_widget_get_parent(widget.gobj()); a; a = gtk_widget_get_parent(a)) {
    // A viewport's coordinates are its content's; the scrolled window around it clips.
    if (GTK_IS_SCROLLABLE(a)) continue;
    int x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(widget.gobj(), a, static_cast<int>(px), static_cast<int>(py), &x, &y)) {
      return false;
    }
    if (x < 0 || y < 0 || x >= gtk_widget_get_allocated_width(a) || y >= gtk_widget_get_allocated_height(a)) {
      return false;
    }
  }
  return true;
}

void hover(Gtk::Widget& widget, Point at) {
  auto p = aimAt(widget, at);
  moveTo(p[0], p[1]);
}

void leave(Gtk::Widget& widget) {
  GtkWidget* top = toplevelOf(widget);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  const int width = gtk_widget_get_allocated_width(top);
  // Beside the window, on the bare root.
  const int screenWidth = WidthOfScreen(DefaultScreenOfDisplay(xDisplay()));
  moveTo(ox + width + 20 < screenWidth ? ox + width + 20 : ox - 20, oy + 10);
}

namespace {

bool transitionRunning(GtkWidget* w) {
  if (GTK_IS_STACK(w) && gtk_stack_get_transition_running(GTK_STACK(w))) return true;
  bool running = false;
  if (GTK_IS_CONTAINER(w)) {
    gtk_container_forall(
        GTK_CONTAINER(w),
        [](GtkWidget* child, gpointer data) {
          auto* r = static_cast<bool*>(data);
          if (!*r) *r = transitionRunning(child);
        },
        &running);
  }
  return running;
}

// A person sees a control before pressing it: a widget scrolled out of view is wheeled into it.
void bringIntoView(Gtk::Widget& widget, Point at) {
  // What a person sees: the page in place (its transition over) and laid out.
  waitTransitions(widget);
  ui_testing::layout(widget);
  if (widget.get_mapped()) waitSettled(widget);
  if (!scrollIntoView(widget)) {
    throw std::runtime_error("\"" + nameOf(widget) + "\" cannot be brought into view");
  }
  // A sheet sliding away or a toast may still lie over it for a moment: a person waits for that
  // (and presses anyway when it stays, as the test then shows).
  async::pumpUntil([&] { return pressReaches(widget, at); }, 5s);
}

}  // namespace

void waitTransitions(Gtk::Widget& widget) {
  ui_testing::layout(widget);
  if (GtkWidget* top = gtk_widget_get_toplevel(widget.gobj())) {
    async::pumpUntil([&] { return !transitionRunning(top); }, 2s);
  }
  ui_testing::layout(widget);
}

void press(Gtk::Widget& widget, Point at, Reach reach) {
  if (reach == Reach::intoView) bringIntoView(widget, at);
  auto p = aimAt(widget, at);
  moveTo(p[0], p[1]);
  button(1, true);
}

void release(Gtk::Widget& widget, Point at) {
  auto p = aimAt(widget, at);
  moveTo(p[0], p[1]);
  button(1, false);
}

void click(Gtk::Widget& widget, Point at, Reach reach) {
  if (reach == Reach::intoView) bringIntoView(widget, at);
  // A switch slides over on the frame clock and changes its state when it arrives.
  GtkSwitch* toggle = reach == Reach::intoView && GTK_IS_SWITCH(widget.gobj()) ? GTK_SWITCH(widget.gobj()) : nullptr;
  const bool before = toggle && gtk_switch_get_active(toggle);
  auto p = aimAt(widget, at);
  moveTo(p[0], p[1]);
  button(1, true);
  button(1, false);
  if (toggle) async::pumpUntil([&] { return gtk_switch_get_active(toggle) != before; }, 2s);
}

void drag(Gtk::Widget& widget, double dx, double dy, Point from, Reach reach) {
  if (reach == Reach::intoView) bringIntoView(widget, from);
  auto p = aimAt(widget, from);
  moveTo(p[0], p[1]);
  button(1, true);
  constexpr int steps = 8;
  for (int i = 1; i <= steps; ++i) {
    moveTo(p[0] + static_cast<int>(std::lround(dx * i / steps)), p[1] + static_cast<int>(std::lround(dy * i / steps)));
  }
  button(1, false);
}

namespace {

// Turns of a wheel over the widget: `forward` and `back` are its two X buttons.
void turnWheel(Gtk::Widget& widget, int steps, unsigned forward, unsigned back) {
  auto p = aimAt(widget, {});
  moveTo(p[0], p[1]);
  for (int i = 0; i < std::abs(steps); ++i) {
    button(steps > 0 ? forward : back, true);
    button(steps > 0 ? forward : back, false);
  }
}

}  // namespace

void scroll(Gtk::Widget& widget, int steps) { turnWheel(widget, steps, 5, 4); }

void scrollSideways(Gtk::Widget& widget, int steps) { turnWheel(widget, steps, 7, 6); }

bool pressReaches(Gtk::Widget& widget, Point at) {
  GtkWidget* target = pressTarget(widget, at);
  return target && (target == widget.gobj() || gtk_widget_is_ancestor(target, widget.gobj()));
}

bool scrollIntoView(Gtk::Widget& widget) {
  for (int turn = 0; turn < 80; ++turn) {
    // In view and not under something else (a tab bar over the list's end, say).
    const bool visible = visibleOnScreen(widget);
    if (visible && pressReaches(widget)) return true;
    // The innermost scrolled window around the widget that can still move it towards the
    // middle of its view.
    GtkWidget* scroller = nullptr;
    int direction = 0;
    for (GtkWidget* a = gtk_widget_get_parent(widget.gobj()); a && !scroller; a = gtk_widget_get_parent(a)) {
      if (!GTK_IS_SCROLLED_WINDOW(a)) continue;
      int x = 0, y = 0;
      gtk_widget_translate_coordinates(widget.gobj(), a, widget.get_allocated_width() / 2,
                                       widget.get_allocated_height() / 2, &x, &y);
      GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(a));
      const int d = y < gtk_widget_get_allocated_height(a) / 2 ? -1 : 1;
      const double value = gtk_adjustment_get_value(adj);
      const bool canMove = d < 0 ? value > gtk_adjustment_get_lower(adj)
                                 : value < gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj);
      if (canMove) {
        scroller = a;
        direction = d;
      }
    }
    if (!scroller) return visible;
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    const double before = gtk_adjustment_get_value(adjustment);
    scroll(*Glib::wrap(scroller), direction);
    // The scrolled window glides to its new place on the frame clock: wait for frames until it
    // rests.
    waitStill(scroller, [adjustment] { return gtk_adjustment_get_value(adjustment); });
    pumpPending();
    if (gtk_adjustment_get_value(adjustment) == before) return visibleOnScreen(widget);
  }
  return visibleOnScreen(widget);
}

void pressKey(Gtk::Widget& widget, unsigned keyval, GdkModifierType modifiers) {
  focusWindow(toplevelOf(widget));
  hookEvents();
  Display* dpy = xDisplay();
  std::vector<KeyCode> held;
  if (modifiers & GDK_CONTROL_MASK) held.push_back(XKeysymToKeycode(dpy, XK_Control_L));
  if (modifiers & GDK_SHIFT_MASK) held.push_back(XKeysymToKeycode(dpy, XK_Shift_L));
  if (modifiers & GDK_MOD1_MASK) held.push_back(XKeysymToKeycode(dpy, XK_Alt_L));
  KeyStroke stroke = keyFor(keyval);
  const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
  if (stroke.shift && !(modifiers & GDK_SHIFT_MASK)) held.push_back(shift);
  const long before = seen.keyReleases;
  for (KeyCode c : held) key(c, true);
  key(stroke.code, true);
  key(stroke.code, false);
  for (auto c = held.rbegin(); c != held.rend(); ++c) key(*c, false);
  const long expected = before + static_cast<long>(held.size()) + 1;
  XFlush(dpy);
  async::pumpUntil([&] { return seen.keyReleases >= expected; }, 2s);
  pumpPending();
}

void typeText(Gtk::Widget& widget, const std::string& text, Reach reach) {
  if (reach == Reach::intoView && !widget.has_focus()) click(widget);
  for (const char* c = text.c_str(); *c; c = g_utf8_next_char(c)) {
    const gunichar u = g_utf8_get_char(c);
    const unsigned keyval = u == '\n' ? GDK_KEY_Return : gdk_unicode_to_keyval(u);
    pressKey(widget, keyval);
  }
}

void replaceText(Gtk::Entry& entry, const std::string& text) {
  if (!entry.has_focus()) click(entry);
  pressKey(entry, GDK_KEY_a, GDK_CONTROL_MASK);
  if (text.empty()) {
    pressKey(entry, GDK_KEY_BackSpace);
  } else {
    typeText(entry, text, Reach::asItIs);
  }
}

GtkWidget* pressTarget(Gtk::Widget& widget, Point at) {
  auto p = aimAt(widget, at);
  hookEvents();
  moveTo(p[0], p[1]);
  tap = Tap{};
  tap.swallowButtons = true;
  // The secondary button: delivered like the primary one, but no double click with a
  // primary press that follows.
  XTestFakeButtonEvent(xDisplay(), 3, True, CurrentTime);
  XTestFakeButtonEvent(xDisplay(), 3, False, CurrentTime);
  XFlush(xDisplay());
  async::pumpUntil([] { return tap.releaseSeen; }, 2s);
  pumpPending();
  tap.swallowButtons = false;
  GtkWidget* target = nullptr;
  if (tap.pressWindow) {
    gpointer owner = nullptr;
    gdk_window_get_user_data(tap.pressWindow, &owner);
    target = owner && GTK_IS_WIDGET(owner) ? GTK_WIDGET(owner) : nullptr;
    g_object_unref(tap.pressWindow);
  }
  tap = Tap{};
  return target;
}

void waitSettled(Gtk::Widget& widget) {
  GtkWidget* top = toplevelOf(widget);
  waitStill(top, [&widget] {
    int x = 0, y = 0;
    GtkWidget* t = gtk_widget_get_toplevel(widget.gobj());
    gtk_widget_translate_coordinates(widget.gobj(), t, 0, 0, &x, &y);
    return double(x) * 100000 + y;
  });
}

void waitPainted(Gtk::Widget& widget) {
  GtkWidget* top = toplevelOf(widget);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(top);
  if (!clock) throw std::runtime_error("no frame clock for \"" + nameOf(widget) + "\"");
  bool painted = false;
  gulong id = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }), &painted);
  gtk_widget_queue_draw(top);
  async::pumpUntil([&] { return painted; }, 2s);
  g_signal_handler_disconnect(clock, id);
  settle();
}

Picture screenPicture(Gtk::Widget& widget) {
  waitPainted(widget);
  auto origin = onScreen(widget, {0, 0});
  GdkWindow* root = gdk_screen_get_root_window(gdk_screen_get_default());
  Picture picture(
      gdk_pixbuf_get_from_window(root, origin[0], origin[1], widget.get_allocated_width(), widget.get_allocated_height()));
  if (!picture) throw std::runtime_error("cannot read the screen under \"" + nameOf(widget) + "\"");
  return picture;
}

void savePicture(Gtk::Widget& widget, const std::string& path) {
  // Page transitions run on the frame clock, in real time: the picture shows the page, not a
  // blend.
  waitTransitions(widget);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  Picture picture = screenPicture(widget);
  g_autoptr(GError) error = nullptr;
  if (!gdk_pixbuf_save(picture.get(), path.c_str(), "png", &error, nullptr)) {
    throw std::runtime_error("cannot save " + path + ": " + (error ? error->message : "unknown error"));
  }
}

bool samePicture(GdkPixbuf* a, GdkPixbuf* b) {
  if (!a || !b || gdk_pixbuf_get_width(a) != gdk_pixbuf_get_width(b) ||
      gdk_pixbuf_get_height(a) != gdk_pixbuf_get_height(b) ||
      gdk_pixbuf_get_byte_length(a) != gdk_pixbuf_get_byte_length(b)) {
    return false;
  }
  return std::memcmp(gdk_pixbuf_read_pixels(a), gdk_pixbuf_read_pixels(b), gdk_pixbuf_get_byte_length(a)) == 0;
}

Picture stillPicture(const std::function<Picture()>& take, const std::function<bool(GdkPixbuf*)>& also,
                     std::chrono::milliseconds limit) {
  Picture last;
  async::pumpUntil(
      [&] {
        Picture next = take();
        const bool still = samePicture(last.get(), next.get()) && (!also || also(next.get()));
        last = std::move(next);
        return still;
      },
      limit);
  return last;
}

Picture programPicture(int pid) {
  Display* dpy = xDisplay();
  const Window root = DefaultRootWindow(dpy);
  const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, root, &rootReturn, &parent, &children, &count)) return nullptr;
  GdkPixbuf* picture = nullptr;
  // Topmost first: the program's shown window, not one it keeps unmapped.
  for (unsigned i = count; i-- > 0 && !picture;) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(dpy, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool hasPid = XGetWindowProperty(dpy, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                           &items, &after, &data) == Success &&
                        data && items == 1 && format == 32;
    const bool ours = hasPid && static_cast<int>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data) XFree(data);
    if (!ours) continue;
    GdkWindow* rootWindow = gdk_screen_get_root_window(gdk_screen_get_default());
    picture = gdk_pixbuf_get_from_window(rootWindow, attributes.x, attributes.y, attributes.width, attributes.height);
  }
  if (children) XFree(children);
  return Picture(picture);
}

void paintRoot() {
  Display* dpy = xDisplay();
  const Window root = DefaultRootWindow(dpy);
  XColor colour{};
  colour.red = static_cast<unsigned short>(rootColour[0] * 257);
  colour.green = static_cast<unsigned short>(rootColour[1] * 257);
  colour.blue = static_cast<unsigned short>(rootColour[2] * 257);
  colour.flags = DoRed | DoGreen | DoBlue;
  XAllocColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), &colour);
  XSetWindowBackground(dpy, root, colour.pixel);
  XClearWindow(dpy, root);
  XSync(dpy, False);
}

}  // namespace real_input
