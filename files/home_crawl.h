#pragma once
// The home-folder crawl: a document for every file and folder of the home
// folder (or of one folder given) that the ignore rules and the skip rules
// let through, then five hand-made folder documents (Applications, Library,
// Volumes, Application Support, Search Mods) with extra search aliases.
//
// Walk threads (the walker's parallel walk, links not followed, hidden
// entries dropped, the ignore file registered for every folder) build the
// documents and send them over a bounded channel to one consumer thread,
// which adds them under the exclusive INDEX_WRITER lock (a thousand at a
// time, so the writer's indexing overlaps the walk), committing and
// reloading the reader once a batch has come in and a second has passed
// since the last commit (the crawl's start). The walk can run at
// most one channel's worth ahead of the writer, which indexes a crawl of the
// whole home folder with several workers (home_crawl_index_workers) while it
// runs. Nothing reads a file's content here: text files, PDFs and images are
// queued for the deep-index pass of the default scope.
//
// A root below the volumes folder (an attached drive) changes four things:
// there is no depth limit, no fixed entries are written, the first entry
// whose metadata cannot be read ends the walk (the drive went away), and
// full batches are added without a commit, the one final commit making them
// all visible at once.
//
// Lines: "FILE_INDEX_ERR" for a walk error and "Err: Could not retrieve file
// metadata: <error>" on standard output; "Error adding document -- ",
// "COMMITMENT_ISSUE -- ", "COMMITMENT_ISSUE_FINAL -- ", the fixed entries'
// lines and "Index consumer thread panicked" on standard error.
#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "files/file_documents.h"
#include "items/items.h"
#include "platform/walker.h"
#include "sorvane-common/mpmc_channel.h"
#include "sorvane-common/result.h"
#include "sorvane/sorvane_fwd.h"

namespace files {

inline constexpr std::size_t kHomeCrawlBatch = 10'000;
inline constexpr std::size_t kHomeCrawlChannel = 10'000;
inline constexpr std::size_t kHomeCrawlDepth = 12;
// Documents the consumer hands to the writer at a time within a batch.
inline constexpr std::size_t kHomeCrawlHandOver = 1'000;
// The writer's indexing workers while a crawl of the whole home folder runs
// on `cores` processors, each with the item index writer's whole budget:
// the crawl's documents come faster than one worker indexes them. Half the
// processors (the walk threads and the consumer need the rest), at most 4;
// 1 (the writer's own set) below four processors. The writer goes back to
// its own set when the last crawl under way ends, and the memory the
// workers kept is given back.
uint32_t home_crawl_index_workers(std::size_t cores);
// The least time between two commits of a home crawl: a fast crawl commits
// after more than one batch, since every commit closes the writer's
// segment (a small segment is merged again later) and reloads the reader.
inline constexpr std::chrono::milliseconds kHomeCrawlCommitInterval{1'000};

// What a crawl works with. The folders (home, application data, volumes)
// come from the platform's path resolver.
struct HomeCrawlContext {
  items::ItemIndexCells& cells;
  FileDocContext documents;
  // The Applications entry's folder.
  std::filesystem::path applications_folder;
  std::size_t batch_size = kHomeCrawlBatch;
  std::chrono::milliseconds commit_interval = kHomeCrawlCommitInterval;
  std::size_t channel_capacity = kHomeCrawlChannel;
  std::size_t walk_threads = 0;  // 0: one per processor
  // The writer's workers during a crawl of the whole home folder; 0:
  // home_crawl_index_workers of the processors this process may run on.
  uint32_t index_workers = 0;
  // Queues a file for content extraction by kind ("text", "pdf", "image").
  std::function<void(std::string_view path, std::string_view kind)> queue_content = queue_home_content_extraction;
  // Reads the entry's own metadata (links not followed); its failure's text.
  // The document of the entry takes its time and mode from what it read.
  std::function<sorvane::Result<struct stat>(const std::string& path)> read_metadata;
  // Called after each commit of the consumer with the documents received so
  // far (tests watch the batches).
  std::function<void(std::size_t received)> committed;
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
};

// The depth of the crawl that brings an unhidden folder back: 10 minus the
// number of "/" in its path; none (no crawl) with exactly 10, and 1 for a
// folder deeper than that (its own entries at least come back).
std::optional<std::size_t> unhide_crawl_depth(std::string_view folder);

// The program's: its item index, documents and Applications folder.
HomeCrawlContext program_home_crawl();

// The walker's entry filter: false for "tmp", ".yarn", "Library",
// "node_modules" and names ending with ".app", ".library", ".photoslibrary",
// ".musiclibrary", ".tvlibrary", ".lproj", "~preferences", "~mobilemail" or
// ".localized" (case-sensitive); names that are empty or not UTF-8 pass.
bool home_crawl_filter(const platform::WalkEntry& entry);

// The entries that are walked through but get no document: build output
// folders ("dist", "build", "node_modules"'s kin, ".cache", a folder ending
// in "public/assets" or "public/packs"), source maps, content-hashed assets
// and minified bundles.
bool home_crawl_skips(const platform::WalkEntry& entry, std::string_view name);

using DocumentChannel = sorvane::MpmcChannel<sorvane::DefaultDocument>;

// Receives documents until every sender is gone and writes them in batches;
// the number received.
std::size_t index_consumer_loop(DocumentChannel::Receiver receiver, bool under_volumes,
                                const HomeCrawlContext& context);

// The crawl of `root` (the home folder when none) to `max_depth` (12 when
// none; no limit below the volumes folder). Returns when every document and
// the fixed entries are written. Does nothing when the home or the
// application-data folder cannot be resolved or the item index is not open.
void index_home_folder(const std::optional<std::filesystem::path>& root, std::optional<std::size_t> max_depth,
                       const HomeCrawlContext& context);
void index_home_folder(const std::optional<std::filesystem::path>& root = std::nullopt,
                       std::optional<std::size_t> max_depth = std::nullopt);

}  // namespace files
