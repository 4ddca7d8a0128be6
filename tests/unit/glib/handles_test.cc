// The owners of GLib handles: each reference is let go exactly once, by whoever holds it last.
// Every instance here tells when it is finalised, so a reference too few (freed while still
// held) or one too many (never freed) shows as a wrong count at the point it happens.
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/glib/handles.h"

namespace {

class Finalised {
 public:
  // A new GObject with one reference, the caller's.
  GObject* make() {
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    g_object_weak_ref(object, [](gpointer count, GObject*) { ++*static_cast<int*>(count); }, &_objects);
    return object;
  }
  // A new GBytes with one reference, the caller's.
  GBytes* makeBytes() {
    return g_bytes_new_with_free_func(_data, sizeof _data, [](gpointer count) { ++*static_cast<int*>(count); },
                                      &_bytes);
  }
  // A new GSource with one reference, the caller's.
  GSource* makeSource() {
    static GSourceFuncs funcs{};
    funcs.finalize = [](GSource* source) { ++*reinterpret_cast<Counted*>(source)->count; };
    auto* source = reinterpret_cast<Counted*>(g_source_new(&funcs, sizeof(Counted)));
    source->count = &_sources;
    return &source->base;
  }
  int objects() const { return _objects; }
  int bytes() const { return _bytes; }
  int sources() const { return _sources; }

 private:
  struct Counted {
    GSource base;
    int* count;
  };
  int _objects = 0;
  int _bytes = 0;
  int _sources = 0;
  char _data[4] = {};
};

TEST(GlibRef, AdoptTakesTheCallersReferenceAndRetainAddsOne) {
  Finalised gone;
  { auto owner = glib::adopt(gone.make()); }
  EXPECT_EQ(gone.objects(), 1) << "an adopted reference must go with its owner";

  GObject* mine = gone.make();
  { auto kept = glib::retain(mine); }
  EXPECT_EQ(gone.objects(), 1) << "a retained object must keep the reference its lender holds";
  g_object_unref(mine);
  EXPECT_EQ(gone.objects(), 2);

  EXPECT_FALSE(glib::retain<GObject>(nullptr));
}

TEST(GlibRef, ACopyHoldsAReferenceOfItsOwn) {
  Finalised gone;
  auto original = glib::adopt(gone.make());
  std::vector<glib::Ref<GObject>> copies{original, original};
  original.reset();
  EXPECT_EQ(gone.objects(), 0) << "the copies still hold it";
  copies.pop_back();
  EXPECT_EQ(gone.objects(), 0);
  copies.clear();
  EXPECT_EQ(gone.objects(), 1);
}

TEST(GlibRef, AssignmentLetsGoOfTheOldAndKeepsTheNew) {
  Finalised gone;
  auto first = glib::adopt(gone.make());
  auto second = glib::adopt(gone.make());
  GObject* secondObject = second.get();

  first = second;  // copy: the first object goes, the second is held twice
  EXPECT_EQ(gone.objects(), 1);
  EXPECT_EQ(first.get(), secondObject);
  second.reset();
  EXPECT_EQ(gone.objects(), 1);

  auto& same = first;
  first = same;  // onto itself: nothing changes hands
  first = std::move(same);
  EXPECT_EQ(gone.objects(), 1);
  EXPECT_EQ(first.get(), secondObject);

  first = nullptr;
  EXPECT_EQ(gone.objects(), 2);
}

TEST(GlibRef, AMoveHandsTheReferenceOverAndReleaseHandsItOut) {
  Finalised gone;
  auto from = glib::adopt(gone.make());
  glib::Ref<GObject> to(std::move(from));
  EXPECT_FALSE(from);
  from.reset();
  EXPECT_EQ(gone.objects(), 0) << "a moved-from owner holds nothing to let go";

  glib::Ref<GObject> assigned;
  assigned = std::move(to);
  EXPECT_FALSE(to);
  EXPECT_EQ(gone.objects(), 0);

  GObject* out = assigned.release();
  EXPECT_FALSE(assigned);
  EXPECT_EQ(gone.objects(), 0) << "a released reference is the caller's";
  assigned.reset(out);  // and taken over again
  assigned.reset();
  EXPECT_EQ(gone.objects(), 1);
}

// GBytes and GSource count with their own functions, not the object system's.
TEST(GlibRef, BytesAndSourcesAreSharedAndLetGoByTheirOwnCount) {
  Finalised gone;
  {
    auto bytes = glib::adopt(gone.makeBytes());
    auto source = glib::adopt(gone.makeSource());
    glib::Ref<GBytes> bytesCopy = bytes;
    glib::Ref<GSource> sourceCopy = source;
    bytes.reset();
    source.reset();
    EXPECT_EQ(gone.bytes(), 0);
    EXPECT_EQ(gone.sources(), 0);
  }
  EXPECT_EQ(gone.bytes(), 1);
  EXPECT_EQ(gone.sources(), 1);
}

TEST(GlibSourceId, TheSourceIsRemovedWithItsLastOwner) {
  auto attached = [] { return g_timeout_add_seconds(3600, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr); };
  auto present = [](guint id) { return g_main_context_find_source_by_id(nullptr, id) != nullptr; };

  const guint first = attached();
  {
    std::optional<glib::SourceId> owner(std::in_place, first);
    glib::SourceId moved(std::move(*owner));
    owner.reset();
    EXPECT_TRUE(present(first)) << "a moved-from owner must not remove the source";
  }
  EXPECT_FALSE(present(first));

  const guint second = attached();
  const guint third = attached();
  glib::SourceId owner(second);
  owner = glib::SourceId(third);
  EXPECT_FALSE(present(second)) << "the source replaced goes";
  EXPECT_TRUE(present(third));
  const guint out = owner.release();
  owner.reset();
  EXPECT_TRUE(present(out)) << "a released id is the caller's";
  g_source_remove(out);
}

}  // namespace
