#pragma once
// Index: the handle of one index folder.
//
// Holds the managed directory, the schema, the index settings, the two
// analyzer registries (text fields and text fast fields) and the inventory
// of every live SegmentMeta of the index. Copies share everything (the
// settings are copied, being plain values).
//
// A folder goes: empty -> created (meta.json with no segments and opstamp 0;
// .managed.json naming meta.json) -> committed any number of times, each
// commit replacing meta.json whole.

#include <memory>
#include <optional>

#include "sorvane/core/engine_error.h"
#include "sorvane/core/executor.h"
#include "sorvane/core/index_meta.h"
#include "sorvane/core/index_settings.h"
#include "sorvane/core/segment_id.h"
#include "sorvane/core/segment_meta.h"
#include "sorvane/directory/managed_directory.h"
#include "sorvane/schema/schema.h"
#include "sorvane/tokenizer/tokenizer_manager.h"

namespace sorvane {

// What an index is made or opened with.
struct IndexBuilder {
  std::optional<Schema> schema;
  TokenizerManager tokenizers = TokenizerManager::with_defaults();
  TokenizerManager fast_field_tokenizers = TokenizerManager::with_defaults();
  IndexSettings settings;
};

class Index {
 public:
  const ManagedDirectory& directory() const { return directory_; }
  const Schema& schema() const { return schema_; }
  const IndexSettings& settings() const { return settings_; }
  const TokenizerManager& tokenizers() const { return tokenizers_; }
  const TokenizerManager& fast_field_tokenizers() const { return fast_field_tokenizers_; }
  const SegmentMetaInventory& inventory() const { return inventory_; }

  // meta.json, its segments tracked in this index's inventory.
  EngineResult<IndexMeta> load_metas() const { return sorvane::load_metas(directory_, inventory_); }

  // Every segment record alive now (committed, being written or merged).
  std::vector<SegmentMeta> list_all_segment_metas() const;
  // The living-files list for the managed directory's garbage collection.
  LivingFilesProvider living_files() const { return living_files_provider(inventory_); }

  // What searches of this index map their segments through: the
  // single-thread executor unless a pool was attached. Readers opened
  // afterwards, from this handle or its later copies, use it.
  const Executor& executor() const { return executor_; }
  void set_executor(Executor executor) { executor_ = std::move(executor); }
  // Attaches a pool of `num_threads` threads (named "sorvane-search-<i>").
  EngineResult<void> set_multithread_executor(size_t num_threads);

  // Where new segment ids take their randomness (the OS by default; tests
  // give a seeded source). Copies made after setting it share it.
  const EntropySource& entropy_source() const { return *entropy_; }
  void set_entropy_source(EntropySource source) { entropy_ = std::make_shared<EntropySource>(std::move(source)); }

 private:
  friend EngineResult<Index> create_index_in_dir(IndexBuilder builder, std::unique_ptr<IndexDirectory> directory);
  friend EngineResult<Index> open_index_in_dir(IndexBuilder builder, std::unique_ptr<IndexDirectory> directory);
  Index(ManagedDirectory directory, Schema schema, IndexSettings settings, TokenizerManager tokenizers,
        TokenizerManager fast_field_tokenizers, SegmentMetaInventory inventory);

  ManagedDirectory directory_;
  Schema schema_;
  IndexSettings settings_;
  TokenizerManager tokenizers_;
  TokenizerManager fast_field_tokenizers_;
  SegmentMetaInventory inventory_;
  std::shared_ptr<EntropySource> entropy_;
  Executor executor_ = Executor::single_thread();
};

// Creates a new index in the folder: no schema is InvalidArgument "no schema
// passed" (nothing written); then the folder's managed list is loaded,
// meta.json written (no segments, opstamp 0, no payload) and the folder
// synced. Does not look for an existing meta.json: callers that may meet one
// test for it and use open_index_in_dir.
EngineResult<Index> create_index_in_dir(IndexBuilder builder, std::unique_ptr<IndexDirectory> directory);

// Opens the index already in the folder: its meta.json must load, a schema
// must be given (IndexBuilderMissingArgument "schema") and equal the stored
// one (SchemaError "An index exists but the schema does not match.").
EngineResult<Index> open_index_in_dir(IndexBuilder builder, std::unique_ptr<IndexDirectory> directory);

// The error of opening without a schema.
EngineError missing_schema_error();

}  // namespace sorvane
