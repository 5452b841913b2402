#pragma once
// Owning pointers to GLib objects and memory, for platform sources that
// call GLib, GIO or GTK.
#include <glib-object.h>

#include <memory>

namespace platform {

struct ObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
// A GObject (GdkPixbuf, GFile, GIcon, ...) released with g_object_unref.
template <class T>
using GPtr = std::unique_ptr<T, ObjectUnref>;

struct GFree {
  void operator()(void* memory) const { g_free(memory); }
};
// Memory of GLib's allocator (gchar* results), released with g_free.
template <class T>
using GMemory = std::unique_ptr<T, GFree>;

}  // namespace platform
