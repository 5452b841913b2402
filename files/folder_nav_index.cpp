/*
 * Builds the schema of the folder-navigation index, opens the index into a pair of handles and
 * empties it again. Opening goes from the parent folder through index, writer and reader to
 * publication, and a failing step returns before the handles are touched. A background clearing
 * carries a ticket, taken when it is requested and compared under the writer lock when its task
 * runs. The functions ending in _locked take no lock and rely on the caller holding it.
 */
#include "files/folder_nav_index.h"

#include <iostream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/index_folders.h"
#include "platform/log.h"
#include "sorvane/sorvane.h"

namespace files {
namespace {

// With positions the postings keep term frequencies and positions, which phrase queries need;
// without them the basic record is used. The bare true switches field norms on in both cases.
sorvane::FieldType text_field(const char* tokenizer, bool positions, bool stored) {
  sorvane::TextOptions text;
  text.indexing = sorvane::TextFieldIndexing{
      positions ? sorvane::RecordOption::WithFreqsAndPositions : sorvane::RecordOption::Basic, true, tokenizer};
  text.stored = stored;
  return sorvane::FieldType::text(std::move(text));
}

sorvane::FieldType words_field(bool stored = true) { return text_field("default", true, stored); }
sorvane::FieldType raw_field() { return text_field("raw", false, true); }
// As the schema test shows, the first four flags stand for indexed, field norms, fast and stored,
// in that order.
sorvane::FieldType int_field() {
  return sorvane::FieldType::i64(sorvane::NumericOptions{true, true, false, true, false});
}

}  // namespace

// The order of this list is checked position by position in the schema test.
// FolderNavFields::resolve finds fields by name and does not depend on it.
sorvane::Schema build_folder_nav_schema() {
  const std::pair<const char*, sorvane::FieldType> fields[] = {
      {"name", words_field()},
      {"type", raw_field()},
      {"name_raw", raw_field()},
      {"abbrev", raw_field()},
      {"icon", words_field()},
      {"bundleID", raw_field()},
      {"path", raw_field()},
      {"location", raw_field()},
      {"last_modified", int_field()},
      {"extension", raw_field()},
      {"kind", raw_field()},
      {"executable", int_field()},
      {"usage", int_field()},
      {"name_length", sorvane::FieldType::i64(sorvane::NumericOptions{false, false, true, false, false})},
      {"name_tokens", words_field(false)},
      {"words", raw_field()},
  };
  sorvane::SchemaBuilder builder;
  for (const auto& [name, type] : fields) (void)builder.add_field(sorvane::FieldEntry{name, type});
  return std::move(builder).build();
}

FolderNavWriter::FolderNavWriter(sorvane::Index i, sorvane::IndexWriter w)
    : index(std::make_unique<const sorvane::Index>(std::move(i))), writer(std::move(w)) {}

FolderNavWriter::~FolderNavWriter() = default;

// The reader goes in first so that whoever finds a writer finds a reader too. In the other order a
// navigation running between the two lines could refill the index and skip its reload.
void FolderNavCells::publish(sorvane::IndexReader reader, sorvane::Index index, sorvane::IndexWriter writer) {
  reader_.set(std::make_unique<FolderNavReader>(std::move(reader)));
  writer_.set(std::make_unique<FolderNavWriter>(std::move(index), std::move(writer)));
}

FolderNavCells& folder_nav_cells() {
  static FolderNavCells cells;
  return cells;
}

sorvane::Result<void> open_folder_nav_index_in(FolderNavCells& cells,
                                               std::unique_ptr<sorvane::IndexDirectory> directory) {
  sorvane::IndexBuilder builder;
  builder.schema = build_folder_nav_schema();
  builder.settings.docstore_compression = sorvane::DocstoreCompressor::None;
  builder.settings.docstore_compress_dedicated_thread = true;
  builder.settings.docstore_blocksize = 16384;
  auto index = sorvane::create_index_in_dir(std::move(builder), std::move(directory));
  if (!index) return sorvane::err(index.error().display());
  // Writer and reader are both made from *index, so they must come before publish, which moves the
  // index away.
  auto writer = sorvane::IndexWriter::new_with_budget(*index, kFolderNavWriterBudget);
  if (!writer) return sorvane::err(writer.error().display());
  auto reader = sorvane::IndexReader::open(*index);
  if (!reader) return sorvane::err(reader.error().display());
  cells.publish(std::move(*reader), std::move(*index), std::move(*writer));
  return sorvane::ok();
}

void open_folder_nav_index(FolderNavCells& cells) {
  auto parent = platform::index_folder();
  if (!parent) {
    std::cerr << "ALT_VEZO_FAIL -- " << parent.error() << std::endl;
    return;
  }
  auto directory = sorvane::create_temp_mmap_directory(*parent);
  if (!directory) {
    std::cerr << "ALT_VEZO_FAIL" << std::endl;
    return;
  }
  auto opened = open_folder_nav_index_in(cells, std::make_unique<sorvane::MmapDirectory>(std::move(*directory)));
  if (!opened) {
    std::cerr << "ALT_VEZO_FAIL -- " << opened.error() << std::endl;
    return;
  }
  platform::log_stream(platform::LogLevel::Info, std::cout) << "ALT_VEZO initialized successfully" << std::endl;
}

// Collection runs even when there was nothing to merge or the merge failed. Both steps are waited
// for, so the caller's lock stays held until they end.
void compact_folder_nav_index_locked(FolderNavWriter& cell) {
  if (auto meta = cell.index->load_metas()) {
    std::vector<sorvane::SegmentId> ids;
    for (const auto& segment : meta->segments) ids.push_back(segment.id());
    if (!ids.empty()) {
      std::cout << "Merging " << ids.size() << " ALT_VEZO segments" << std::endl;
      auto merged = cell.writer.merge(std::move(ids)).wait();
      if (merged) {
        std::cout << "ALT_VEZO merge complete" << std::endl;
      } else {
        std::cerr << "ALT_VEZO_MERGE_ERR -- " << merged.error().display() << std::endl;
      }
    }
  }
  auto collected = cell.writer.garbage_collect_files().wait();
  if (collected) {
    std::cout << "ALT_VEZO GC deleted " << collected->deleted.size() << " files" << std::endl;
  } else {
    std::cerr << "ALT_GC_ERR " << collected.error().display() << std::endl;
  }
}

void clear_folder_nav_index_locked(FolderNavWriter& cell) {
  cell.writer.remove_all_segments();
  std::cout << "ALT_VEZO cleared" << std::endl;
  auto committed = cell.writer.commit();
  if (!committed) {
    std::cerr << "ALT_VEZO_COMMIT_ERR -- " << committed.error().display() << std::endl;
    return;
  }
  compact_folder_nav_index_locked(cell);
  std::cout << "FREE_ALT_VEZO Complete" << std::endl;
}

void clear_folder_nav_index(FolderNavCells& cells, std::uint64_t ticket) {
  auto* cell = cells.writer();
  if (!cell) return;
  std::unique_lock lock(cell->lock);
  // Tested under the lock, since a navigation may have cleared while this task waited. With
  // tickets 1 and 2 queued, a later navigation sets clears_done to 2 and both tasks return here;
  // the next request gets 3 and clears.
  if (cell->clears_done >= ticket) return;
  clear_folder_nav_index_locked(*cell);
  cell->clears_done = ticket;
}

void spawn_clear_folder_nav_index(FolderNavCells& cells, const std::function<void(std::function<void()>)>& spawn) {
  // Taken before queueing: a ticket drawn inside the task would be newer than a navigation made in
  // between, and the task would wipe that folder's entries. The task keeps a reference to cells,
  // which must outlive it.
  const auto ticket = cells.take_clear_ticket();
  spawn([&cells, ticket] { clear_folder_nav_index(cells, ticket); });
}

}  // namespace files
