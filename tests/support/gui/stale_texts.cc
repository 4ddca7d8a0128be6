/*
 * Finds texts on screen that a language switch failed to replace. Two translation files are
 * compared key by key, and the old texts that changed become patterns, kept for each pair of
 * languages. A Finder then walks the widget tree and tests what each shown widget displays against
 * them, collecting the matches. The round trip switches the locale, lets the caller's settle bring
 * the window up to date, and only then searches, once in each direction.
 */
#include "support/gui/stale_texts.h"

#include <map>
#include <set>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include <gtkmm/button.h>
#include <gtkmm/container.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include "platform/assets/assets.h"
#include "platform/async/run.h"
#include "platform/l10n/l10n.h"
#include "platform/l10n/translations.h"
#include "platform/prefs/prefs.h"
#include "support/env/test_env.h"

namespace ui_testing {
namespace {

l10n::Translations load(const std::string& tag) {
  auto text = assets::read("translations/" + tag + ".json");
  if (!text) throw std::runtime_error("no translation file " + tag);
  return l10n::Translations::parse(*text);
}

// Splits a pattern at its "{}" marks, giving one piece more than there are marks: "{} of {}"
// becomes "", " of ", "", and a text without marks stays one piece. The empty end pieces matter,
// as they let a mark stand at either end.
std::vector<std::string> pieces(const std::string& pattern) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t mark = pattern.find("{}", from);
    out.push_back(pattern.substr(from, mark == std::string::npos ? std::string::npos : mark - from));
    if (mark == std::string::npos) return out;
    from = mark + 2;
  }
}

// The whole text against the pieces of a pattern, its marks matching anything.
bool matches(const std::string& text, const std::vector<std::string>& p) {
  if (p.size() == 1) return text == p[0];
  if (text.compare(0, p.front().size(), p.front()) != 0) return false;
  std::size_t at = p.front().size();
  for (std::size_t i = 1; i + 1 < p.size(); ++i) {
    // Taking the earliest place for each middle piece leaves the most text for the later ones, so
    // no other place need be tried. For "3 of 10" against "{} of {}", " of " is found at 1 and the
    // search goes on from 5.
    const std::size_t found = text.find(p[i], at);
    if (found == std::string::npos) return false;
    at = found + p[i].size();
  }
  const std::string& last = p.back();
  // The length test keeps the last piece from overlapping what is already matched: "abc" does not
  // fit "ab{}bc", as 3 is less than 2 + 2.
  return text.size() >= at + last.size() && text.compare(text.size() - last.size(), last.size(), last) == 0;
}

// A pattern such as "{}" or "{} / {}" would match texts that belong to no language, so one without
// letters is dropped. Bytes from 0x80 up count as letters, which covers Chinese in UTF-8.
bool hasLetters(const std::vector<std::string>& p) {
  for (const auto& piece : p) {
    for (unsigned char c : piece) {
      if (c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    }
  }
  return false;
}

// The old language's texts that the new one changes: whole texts looked up at once, texts with
// marks matched piece by piece.
struct Patterns {
  std::unordered_set<std::string> whole;
  std::vector<std::vector<std::string>> marked;
};

struct Finder {
  const Patterns& patterns;
  std::vector<std::string> found;

  bool stale(const std::string& text) const {
    if (patterns.whole.count(text)) return true;
    for (const auto& p : patterns.marked) {
      if (matches(text, p)) return true;
    }
    return false;
  }

  void check(Gtk::Widget& w, const std::string& text) {
    if (text.empty() || !stale(text)) return;
    found.push_back((w.get_name().empty() ? std::string(G_OBJECT_TYPE_NAME(w.gobj())) : std::string(w.get_name())) +
                    ": " + text);
  }

  void walk(Gtk::Widget& w) {
    // A hidden widget ends the walk for everything below it as well.
    if (!w.get_visible()) return;
    if (auto* label = dynamic_cast<Gtk::Label*>(&w)) check(w, label->get_text());
    if (auto* entry = dynamic_cast<Gtk::Entry*>(&w)) check(w, entry->get_placeholder_text());
    if (w.get_has_tooltip()) check(w, w.get_tooltip_text());
    // Not an alternative to the checks above: a container can have a tooltip of its own and
    // children with texts.
    if (auto* container = dynamic_cast<Gtk::Container*>(&w)) {
      // Internal children too (a button's label, a dialog's parts).
      gtk_container_forall(
          container->gobj(),
          [](GtkWidget* child, gpointer self) {
            if (auto* c = Glib::wrap(child)) static_cast<Finder*>(self)->walk(*c);
          },
          this);
    }
  }
};

// Read once for each pair of languages: a tour asks after every step.
const Patterns& patternsFor(const std::string& oldTag, const std::string& newTag) {
  // References into a std::map stay valid as more pairs are added, so a Finder can hold one.
  static std::map<std::pair<std::string, std::string>, Patterns> known;
  auto [at, added] = known.try_emplace({oldTag, newTag});
  if (!added) return at->second;
  const l10n::Translations before = load(oldTag), after = load(newTag);
  // A set, so that keys sharing the same marked text are matched only once.
  std::set<std::vector<std::string>> marked;
  for (const auto& [key, text] : before.all()) {
    auto now = after.find(key);
    // A key absent from the new file, or reading the same in both, cannot show that a text is
    // stale.
    if (!now || *now == text) continue;
    auto p = pieces(text);
    if (!hasLetters(p)) continue;
    if (p.size() == 1) at->second.whole.insert(text);
    else marked.insert(std::move(p));
  }
  at->second.marked.assign(marked.begin(), marked.end());
  return at->second;
}

}  // namespace

std::vector<std::string> textsLeftInLanguage(Gtk::Widget& root, const std::string& oldTag, const std::string& newTag) {
  Finder finder{patternsFor(oldTag, newTag), {}};
  finder.walk(root);
  return finder.found;
}

// The client must start in English, because the first pass switches straight to Chinese and looks
// for English leftovers.
std::vector<std::string> textsLeftByRoundTrip(Gtk::Widget& root, const std::function<void()>& settle) {
  std::vector<std::string> found;
  const std::string english = "en", chinese = "zh-CN";
  // The round trip's choices are stored where nothing reads them.
  prefs::Store scratch(test_env::freshPrefsFile("round-trip"));
  for (const auto& [from, to] : {std::pair{english, chinese}, std::pair{chinese, english}}) {
    async::blockOn(l10n::setLocale(*l10n::parseLocale(to), scratch));
    settle();
    for (auto& text : textsLeftInLanguage(root, from, to)) found.push_back(from + " → " + to + ": " + text);
  }
  return found;
}

}  // namespace ui_testing
