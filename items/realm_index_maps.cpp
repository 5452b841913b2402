/*
 * Owns the process-wide realm maps and offers look-ups and a reload over them; each of these takes
 * the maps as an argument, so tests can pass their own.
 */
#include "items/realm_index_maps.h"

#include "sorvane/sorvane.h"

namespace items {

RealmIndexMaps& realm_index_maps() {
  // Never destroyed: searches may still hold readers when the program ends.
  static auto* maps = new RealmIndexMaps;
  return *maps;
}

std::shared_ptr<const RealmIndex> realm_index_lookup(std::string_view realm_id, RealmIndexMaps& maps,
                                                     std::chrono::milliseconds wait) {
  return maps.indexes.try_get(realm_id, wait).value_or(nullptr);
}

std::shared_ptr<const RealmIndex> get_realm_index(std::string_view realm_id, RealmIndexMaps& maps,
                                                  std::chrono::milliseconds wait) {
  return maps.indexes.try_get(realm_id, wait).value_or(nullptr);
}

void reload_realm_searcher(std::string_view realm_id, RealmIndexMaps& maps, std::chrono::milliseconds wait) {
  // The reader is shared, so other holders of the same pointer see the reload too.
  maps.searchers.try_with_entry(realm_id, wait, [](std::shared_ptr<sorvane::IndexReader>& reader) {
    if (reader) (void)reader->reload();
  });
}

}  // namespace items
