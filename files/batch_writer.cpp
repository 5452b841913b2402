/*
 * Collects received documents into batches and puts each one into the item index, replacing
 * whatever was indexed under the same path. The loop owns the batch and lends it by reference to
 * the commit step, which empties it only once it holds the writer's lock. A batch still holding
 * documents after a failure is therefore the sign that they are waiting for another try. The
 * receive callback decides when the loop ends, and what is left over is then written with no limit
 * on the wait.
 */
#include "files/batch_writer.h"

#include <iostream>
#include <mutex>
#include <shared_mutex>

#include "items/items.h"
#include "sorvane/sorvane.h"

namespace files {
namespace {

// Looks no further than the first entry of the field. A document without one gives nothing, so it
// is added without any delete before it.
std::optional<std::string> first_path(const sorvane::DefaultDocument& doc, sorvane::Field path) {
  for (const auto& entry : doc.entries()) {
    if (entry.field() == path) return items::doc_value_as_text(doc.read_value(entry.addr()));
  }
  return std::nullopt;
}

}  // namespace

sorvane::Result<void> add_documents_and_commit(std::vector<sorvane::DefaultDocument>& batch,
                                               items::ItemIndexCells& cells,
                                               std::optional<std::chrono::milliseconds> lock_wait) {
  auto* writer = cells.index_writer();
  if (!writer) return sorvane::err(items::kIndexWriterMissing);
  std::unique_lock lock(writer->lock, std::defer_lock);
  if (!lock.try_lock()) {
    if (!lock_wait) {
      lock.lock();
    } else if (!lock.try_lock_for(*lock_wait)) {
      return sorvane::err(kBatchLockTimeout);
    }
  }
  // Taken only now that the lock is held: every earlier return leaves the caller's documents in
  // place. From here on the batch is empty whatever happens, including when the commit fails.
  auto documents = std::move(batch);
  batch.clear();
  const auto* fields = cells.search_fields();
  for (auto& doc : documents) {
    // A path indexed before (the same drive indexed again) keeps one
    // document: the older one goes first.
    if (fields) {
      if (auto path = first_path(doc, fields->path)) {
        items::delete_item_docs_by_term(writer->writer, sorvane::Term::from_field_text(fields->path, *path));
      }
    }
    if (auto added = writer->writer.add_document(std::move(doc)); !added) {
      std::cerr << "Error adding document: " << added.error().display() << "\n";
    }
  }
  if (auto committed = writer->writer.commit(); !committed) {
    return sorvane::err("Commit failed: " + committed.error().display());
  }
  // Released before the reader's lock is taken, so this function never holds both and other
  // writers need not wait for the reload.
  lock.unlock();
  if (auto* reader = cells.search_reader()) {
    std::unique_lock reader_lock(reader->lock);
    (void)reader->reader.reload();  // a failed reload keeps the old searcher
  }
  return sorvane::ok();
}

std::size_t batch_writer_loop(const ReceiveDocument& receive, items::ItemIndexCells& cells,
                              const BatchWriterOptions& options) {
  std::vector<sorvane::DefaultDocument> batch;
  batch.reserve(options.batch);
  std::size_t received = 0;
  while (auto doc = receive()) {
    batch.push_back(std::move(*doc));
    ++received;
    // A kept batch grows past the limit: after a timeout at 10,000, the next document makes 10,001
    // and tries again at once, waiting up to `lock_wait` each time.
    if (batch.size() < options.batch) continue;
    // A batch whose lock was not had stays whole; the next document tries
    // again with it.
    if (auto written = add_documents_and_commit(batch, cells, options.lock_wait); !written) {
      std::cerr << options.batch_error << written.error() << "\n";
    }
  }
  if (!batch.empty()) {
    // Nothing comes after this batch to try again with: wait for the lock.
    if (auto written = add_documents_and_commit(batch, cells, std::nullopt); !written) {
      std::cerr << options.final_error << written.error() << "\n";
    }
  }
  // Counts what was received, including documents whose add or commit failed.
  return received;
}

std::size_t index_batch_writer_loop(const ReceiveDocument& receive) {
  return batch_writer_loop(receive, items::item_index_cells(), BatchWriterOptions{});
}

std::size_t top_level_batch_writer_loop(const ReceiveDocument& receive) {
  return batch_writer_loop(receive, items::item_index_cells(), kTopLevelBatchOptions);
}

}  // namespace files
