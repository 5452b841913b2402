/*
 * Produces Index handles for a folder, either by writing a first meta.json or by loading and
 * checking the one already there. Both paths wrap the directory first and end in the private
 * constructor, which takes over the directory, schema and registries. A failing step returns its
 * error and no handle.
 */
#include "sorvane/core/index.h"

namespace sorvane {

// The randomness source sits behind a shared pointer, so copies of the handle draw from the same
// one. Searches start single-threaded through the default of executor_.
Index::Index(ManagedDirectory directory, Schema schema, IndexSettings settings, TokenizerManager tokenizers,
             TokenizerManager fast_field_tokenizers, SegmentMetaInventory inventory)
    : directory_(std::move(directory)),
      schema_(std::move(schema)),
      settings_(settings),
      tokenizers_(std::move(tokenizers)),
      fast_field_tokenizers_(std::move(fast_field_tokenizers)),
      inventory_(std::move(inventory)),
      entropy_(std::make_shared<EntropySource>(os_entropy_source())) {}

EngineResult<void> Index::set_multithread_executor(size_t num_threads) {
  // The pool is built before executor_ is touched, so a failure leaves the previous executor in
  // use.
  SORVANE_ASSIGN_OR_RETURN(auto executor, Executor::with_pool(num_threads, "sorvane-search-"));
  executor_ = std::move(executor);
  return ok();
}

std::vector<SegmentMeta> Index::list_all_segment_metas() const {
  std::vector<SegmentMeta> out;
  for (auto& tracked : inventory_.list()) out.push_back(SegmentMeta::from_tracked(std::move(tracked)));
  return out;
}

EngineError missing_schema_error() { return EngineError::index_builder_missing_argument("schema"); }

EngineResult<Index> create_index_in_dir(IndexBuilder builder, std::unique_ptr<IndexDirectory> directory) {
  if (!builder.schema) return err(EngineError::invalid_argument("no schema passed"));
  SORVANE_ASSIGN_OR_RETURN(auto managed, ManagedDirectory::wrap(std::move(directory)));

  IndexMeta meta;
  meta.index_settings = builder.settings;
  // Copied, not moved, because the handle built at the end still needs the builder's schema.
  meta.schema = *builder.schema;
  SORVANE_TRY(save_metas(meta, managed));
  // save_metas syncs the folder only before it writes, so this second sync is the one that covers
  // the new meta.json.
  if (auto r = managed.sync_directory(); !r) return err(EngineError::io_error(r.error()));

  return Index(std::move(managed), std::move(*builder.schema), builder.settings, std::move(builder.tokenizers),
               std::move(builder.fast_field_tokenizers), SegmentMetaInventory());
}

EngineResult<Index> open_index_in_dir(IndexBuilder builder, std::unique_ptr<IndexDirectory> directory) {
  SORVANE_ASSIGN_OR_RETURN(auto managed, ManagedDirectory::wrap(std::move(directory)));
  // load_metas tracks the stored segments in this inventory, and the same one then moves into the
  // handle.
  SegmentMetaInventory inventory;
  auto meta = load_metas(managed, inventory);
  if (!meta) return meta.take_err();
  // Tested after the load, so an unreadable or damaged meta.json is reported ahead of a missing
  // schema.
  if (!builder.schema) return err(missing_schema_error());
  if (!(*builder.schema == meta->schema)) {
    return err(EngineError::schema_error("An index exists but the schema does not match."));
  }
  // The settings the index was created with, as meta.json records them.
  return Index(std::move(managed), std::move(*builder.schema), meta->index_settings, std::move(builder.tokenizers),
               std::move(builder.fast_field_tokenizers), std::move(inventory));
}

}  // namespace sorvane
