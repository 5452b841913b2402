/*
 * Walks a folder tree and hands the entries that pass the rules, and the errors met, to a visitor
 * whose answer steers the walk. A Walk holds the options and the ignore files read at the start; a
 * folder that is entered gets a Frame with its own rules, linked to the frame above, and an entry
 * is judged by climbing those links. The serial walk recurses depth first in name order. The
 * parallel one feeds folders through a FolderQueue to several workers, so siblings come in no
 * fixed order. Frames are shared between threads and must be complete before a subfolder is
 * queued.
 */
#include "platform/walker.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/gitignore.h"
#include "sorvane-common/thread_safety.h"

namespace fs = std::filesystem;

namespace platform {

// The root keeps the caller's spelling, so trailing slashes are dropped first: "a/b//" gives "b".
// A lone "/" gives an empty name. The view points into `path` and lives no longer than the entry.
std::string_view WalkEntry::file_name() const {
  std::string_view p = path;
  while (p.size() > 1 && p.ends_with('/')) p.remove_suffix(1);
  const auto slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

namespace {

using Rules = std::shared_ptr<const Gitignore>;

// An ignore file read once: its rules and, when it has bad lines, the error
// every folder that reads it reports.
struct ReadRules {
  Rules rules;
  // Empty when every line was good; rules and an error can both be set.
  std::string error;
};

// A missing or unreadable file has no rules and reports nothing: most
// folders have none.
ReadRules read_rules(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  auto rules = std::make_shared<Gitignore>(Gitignore::parse(text.str()));
  ReadRules out;
  // The message is built before `rules` is moved away below.
  if (!rules->errors().empty()) out.error = rules->error_message(path);
  // A file without patterns leaves a null pointer, so verdict can skip it without matching.
  if (!rules->empty()) out.rules = std::move(rules);
  return out;
}

std::optional<std::string> nonempty_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::string trimmed_copy(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

std::string lowered(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative char values,
  // which bytes above 127 can be.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// core.excludesFile of one git configuration file, when it sets it.
std::optional<std::string> excludes_file_setting(const std::string& config) {
  std::ifstream in(config);
  if (!in) return std::nullopt;
  std::optional<std::string> value;
  bool in_core = false;
  std::string line;
  while (std::getline(in, line)) {
    auto text = trimmed_copy(line);
    if (text.empty() || text[0] == '#' || text[0] == ';') continue;
    if (text[0] == '[') {
      const auto close = text.find(']');
      // For "[core]" the bracket closes at 5, so substr(1, 4) is "core". A section with a
      // subsection, such as [core "x"], does not match.
      in_core = close != std::string::npos && lowered(trimmed_copy(text.substr(1, close - 1))) == "core";
      continue;
    }
    if (!in_core) continue;
    const auto eq = text.find('=');
    if (eq == std::string::npos || lowered(trimmed_copy(text.substr(0, eq))) != "excludesfile") continue;
    auto v = trimmed_copy(text.substr(eq + 1));
    // One pair of surrounding quotes is removed; the size test keeps a lone quote from counting as
    // both ends.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    value = v;
  }
  return value;
}

// The global excludes file: the configuration's setting (the user's file
// read after the XDG one, so it wins), else the XDG default.
std::optional<std::string> global_excludes_path() {
  const auto home = nonempty_env("HOME");
  std::optional<std::string> xdg_git;
  if (auto xdg = nonempty_env("XDG_CONFIG_HOME")) {
    xdg_git = *xdg + "/git";
  } else if (home) {
    xdg_git = *home + "/.config/git";
  }
  std::optional<std::string> setting;
  if (xdg_git) setting = excludes_file_setting(*xdg_git + "/config");
  if (home) {
    if (auto user = excludes_file_setting(*home + "/.gitconfig")) setting = user;
  }
  if (setting) {
    // Only the "~" is replaced: "~/x" with HOME "/home/me" becomes "/home/me/x".
    if (setting->starts_with("~/") && home) return *home + setting->substr(1);
    return setting;
  }
  if (xdg_git) return *xdg_git + "/ignore";
  return std::nullopt;
}

// One object per folder that holds a ".git"; the frames below share the pointer, and verdict
// compares it to tell where a repository ends.
struct Repo {
  std::string root;
  Rules exclude;
};

// The ignore rules of one folder, shared by everything below it; never
// changed once made.
struct Frame {
  // Owning the parent keeps the whole chain alive while a queued subfolder still needs it, even
  // after the parent's listing is finished.
  std::shared_ptr<const Frame> parent;
  std::string dir;
  Rules dot_ignore;
  Rules git_ignore;
  std::shared_ptr<const Repo> repo;
  // Both stay 0 unless enter fills them in.
  dev_t dev = 0;  // for followed links: the folders on the way down
  ino_t ino = 0;
};
using FramePtr = std::shared_ptr<const Frame>;

// A folder "/" already ends in a slash, so "/" and "etc" give "/etc", not "//etc".
std::string join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.ends_with('/')) path += '/';
  path += name;
  return path;
}

// `path` must begin with the text of `dir`, since only lengths are used: "/a/b/c" below "/a" drops
// three characters and leaves "b/c", while below "/" it drops one.
std::string_view relative_to(std::string_view path, std::string_view dir) {
  return dir.ends_with('/') ? path.substr(dir.size()) : path.substr(dir.size() + 1);
}

// The folders from "/" down to the root's parent.
std::vector<std::string> parents_of(const std::string& root) {
  std::vector<std::string> out;
  fs::path p = fs::path(root).lexically_normal();
  if (!p.is_absolute()) p = fs::absolute(p).lexically_normal();
  std::string text = p.string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  for (auto slash = text.rfind('/'); slash != std::string::npos && !text.empty(); slash = text.rfind('/')) {
    text = slash == 0 ? "/" : text.substr(0, slash);
    out.push_back(text);
    if (text == "/") break;
  }
  // Collected from the bottom up, then turned round, because make_frame needs the upper frame
  // first: "/a/b" gives "/", "/a".
  std::reverse(out.begin(), out.end());
  return out;
}

EntryType type_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::Dir;
  if (S_ISLNK(mode)) return EntryType::Symlink;
  if (S_ISREG(mode)) return EntryType::File;
  return EntryType::Other;
}

std::string os_message(int error) { return std::strerror(error); }

// What one walk shares between its threads: the options and the files read
// once. Read-only once made.
class Walk {
 public:
  // `options` is kept by reference and must outlive the Walk.
  Walk(std::string root, const WalkOptions& options) : root_(std::move(root)), options_(options) {
    for (const auto& file : options_.custom_ignore_files) custom_.push_back(read_rules(file.string()));
    if (options_.git_global) {
      if (auto path = global_excludes_path()) global_ = read_rules(*path);
    }
  }

  const std::string& root() const { return root_; }
  const WalkOptions& options() const { return options_; }

  // The rules of `dir`, read now; the errors of the files it reads go to
  // `errors`.
  FramePtr make_frame(const std::string& dir, FramePtr parent, std::vector<WalkError>& errors) const {
    auto frame = std::make_shared<Frame>();
    frame->dir = dir;
    if (options_.dot_ignore) frame->dot_ignore = read_into(join(dir, ".ignore"), errors);
    // The repository is looked for even when just one of the three git options is on, since
    // verdict applies the exclude and global rules relative to its root.
    if (options_.git_ignore || options_.git_exclude || options_.git_global) {
      struct stat st {};
      const auto dot_git = join(dir, ".git");
      // lstat accepts a ".git" of any kind, because linked work trees have a file there. Finding
      // one starts a new repository, even inside another.
      if (::lstat(dot_git.c_str(), &st) == 0) {
        auto repo = std::make_shared<Repo>();
        repo->root = dir;
        if (options_.git_exclude) repo->exclude = read_into(join(git_dir(dot_git, st), "info/exclude"), errors);
        frame->repo = std::move(repo);
      } else if (parent) {
        frame->repo = parent->repo;
      }
      // Outside a repository a ".gitignore" is not read.
      if (options_.git_ignore && frame->repo) frame->git_ignore = read_into(join(dir, ".gitignore"), errors);
    }
    for (const auto& custom : custom_) {
      if (!custom.error.empty()) errors.push_back({dir, custom.error});
    }
    // Moved last: the repository lookup above still reads `parent`.
    frame->parent = std::move(parent);
    return frame;
  }

  // The frame of the root: its parents' frames above it when asked for.
  FramePtr root_frame(const std::string& root, std::vector<WalkError>& errors) const {
    FramePtr frame;
    if (options_.parents) {
      for (const auto& dir : parents_of(root)) frame = make_frame(dir, frame, errors);
    }
    return make_frame(root, frame, errors);
  }

  // The ignore files' verdict on `path`, an entry of the folder of `frame`.
  IgnoreMatch verdict(const Frame& frame, std::string_view path, bool is_dir) const {
    for (const Frame* f = &frame; f; f = f->parent.get()) {
      // Backwards, so that a custom file named later in the options outranks an earlier one in the
      // same folder.
      for (auto it = custom_.rbegin(); it != custom_.rend(); ++it) {
        if (!it->rules) continue;
        if (auto m = it->rules->matched(relative_to(path, f->dir), is_dir); m != IgnoreMatch::None) return m;
      }
    }
    for (const Frame* f = &frame; f; f = f->parent.get()) {
      if (!f->dot_ignore) continue;
      if (auto m = f->dot_ignore->matched(relative_to(path, f->dir), is_dir); m != IgnoreMatch::None) return m;
    }
    const Repo* repo = frame.repo.get();
    if (!repo) return IgnoreMatch::None;
    // The climb stops where the repository changes, so an outer repository's ".gitignore" has no
    // say inside a nested one.
    for (const Frame* f = &frame; f && f->repo.get() == repo; f = f->parent.get()) {
      if (!f->git_ignore) continue;
      if (auto m = f->git_ignore->matched(relative_to(path, f->dir), is_dir); m != IgnoreMatch::None) return m;
    }
    const auto in_repo = relative_to(path, repo->root);
    if (repo->exclude) {
      if (auto m = repo->exclude->matched(in_repo, is_dir); m != IgnoreMatch::None) return m;
    }
    if (global_.rules) return global_.rules->matched(in_repo, is_dir);
    return IgnoreMatch::None;
  }

  // Whether the entry stays, after the hidden rule, the filter and the
  // ignore files.
  bool keeps(const Frame& frame, const WalkEntry& entry) const {
    if (options_.skip_hidden && entry.file_name().starts_with('.')) return false;
    if (options_.filter && !options_.filter(entry)) return false;
    return verdict(frame, entry.path, entry.is_dir()) != IgnoreMatch::Ignore;
  }

  // `depth` is that of the folder to be listed. With a max_depth of 1 the root (0) is listed and
  // its subfolders (1) are yielded but not entered; with 0 the root alone is yielded.
  bool enters(std::size_t depth) const { return !options_.max_depth || depth < *options_.max_depth; }

 private:
  // The repository folder of a ".git": itself, or where its "gitdir:" line
  // points (linked work trees and submodules).
  static std::string git_dir(const std::string& dot_git, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return dot_git;
    std::ifstream in(dot_git);
    std::string line;
    if (std::getline(in, line) && line.starts_with("gitdir:")) {
      auto target = trimmed_copy(line.substr(7));
      // A relative target counts from the folder holding the ".git" file, not from the process's
      // current folder.
      if (!target.empty() && target[0] != '/') target = join(fs::path(dot_git).parent_path().string(), target);
      return target;
    }
    // Also reached when ".git" is a link to a folder: lstat does not call it a folder and no line
    // can be read from it, but paths built on it still go through the link.
    return dot_git;
  }

  // Bad lines add an error without discarding the rules that were read from the same file.
  static Rules read_into(const std::string& path, std::vector<WalkError>& errors) {
    auto read = read_rules(path);
    if (!read.error.empty()) errors.push_back({path, std::move(read.error)});
    return std::move(read.rules);
  }

  std::string root_;
  const WalkOptions& options_;
  std::vector<ReadRules> custom_;
  ReadRules global_;
};

// One folder's kept entries, after the rules; errors become items. The
// entries of the folder of `frame`.
struct Listing {
  std::vector<WalkEntry> entries;
  std::vector<WalkError> errors;
};

// Whether following a link into (dev, ino) would lead back into a folder
// on the way down.
bool leads_back(const Frame& frame, dev_t dev, ino_t ino) {
  for (const Frame* f = &frame; f; f = f->parent.get()) {
    if (f->dev == dev && f->ino == ino) return true;
  }
  return false;
}

// Reads all names and closes the folder before judging any, so the recursion in walk_folder holds
// no open folder for each level.
Listing list_folder(const Walk& walk, const Frame& frame, std::size_t depth, bool sorted) {
  Listing out;
  DIR* dir = ::opendir(frame.dir.c_str());
  if (!dir) {
    out.errors.push_back({frame.dir, os_message(errno)});
    return out;
  }
  struct Raw {
    std::string name;
    unsigned char type;
  };
  std::vector<Raw> raw;
  // readdir returns null both at the end and on an error; errno cleared beforehand tells them
  // apart. Names read before an error are still used.
  errno = 0;
  while (dirent* d = ::readdir(dir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    raw.push_back({d->d_name, d->d_type});
  }
  if (errno != 0) out.errors.push_back({frame.dir, os_message(errno)});
  ::closedir(dir);
  // Plain byte order, independent of the locale: "B" comes before "a".
  if (sorted) std::sort(raw.begin(), raw.end(), [](const Raw& a, const Raw& b) { return a.name < b.name; });

  for (auto& r : raw) {
    WalkEntry entry;
    entry.path = join(frame.dir, r.name);
    entry.depth = depth;
    switch (r.type) {
      case DT_DIR: entry.type = EntryType::Dir; break;
      case DT_REG: entry.type = EntryType::File; break;
      case DT_LNK: entry.type = EntryType::Symlink; break;
      // Some file systems do not report a type. lstat is used so that a link still shows as a link
      // for the step below; an entry already gone becomes an error.
      case DT_UNKNOWN: {
        struct stat st {};
        if (::lstat(entry.path.c_str(), &st) != 0) {
          out.errors.push_back({entry.path, os_message(errno)});
          continue;
        }
        entry.type = type_of_mode(st.st_mode);
        break;
      }
      default: entry.type = EntryType::Other;
    }
    if (entry.type == EntryType::Symlink && walk.options().follow_links) {
      struct stat st {};
      // A link whose target cannot be reached stays a Symlink entry and is not an error.
      if (::stat(entry.path.c_str(), &st) == 0) {
        entry.type = type_of_mode(st.st_mode);
        // Without this check, following links could descend in a circle without end. The link
        // yields an error in place of an entry.
        if (entry.is_dir() && leads_back(frame, st.st_dev, st.st_ino)) {
          out.errors.push_back({entry.path, "a link that leads back to a folder above it"});
          continue;
        }
      }
    }
    if (walk.keeps(frame, entry)) out.entries.push_back(std::move(entry));
  }
  return out;
}

// Makes the frame of a folder about to be listed and, when links are followed, records the
// identity that leads_back compares.
FramePtr enter(const Walk& walk, const std::string& dir, FramePtr parent, std::vector<WalkError>& errors) {
  auto frame = walk.make_frame(dir, std::move(parent), errors);
  if (walk.options().follow_links) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
      // Writing through the cast is allowed because make_frame created a non-const Frame, and no
      // other thread has seen it yet.
      auto mutable_frame = std::const_pointer_cast<Frame>(frame);
      mutable_frame->dev = st.st_dev;
      mutable_frame->ino = st.st_ino;
    }
  }
  return frame;
}

// The root entry; its type follows a link (a root is always entered).
std::variant<WalkEntry, WalkError> root_entry(const std::string& root) {
  struct stat st {};
  // A root that is missing or a link to nothing fails here, which makes the error the walk's one
  // item.
  if (::stat(root.c_str(), &st) != 0) return WalkError{root, os_message(errno)};
  return WalkEntry{root, 0, type_of_mode(st.st_mode)};
}

// The root's text without trailing slashes ("/" stays).
std::string folder_text(const fs::path& root) {
  std::string text = root.string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

// Any answer but Quit goes on, as an error has nothing to skip. The list is emptied on success so
// that it can be reused.
bool emit_errors(std::vector<WalkError>& errors, const WalkVisitor& visit) {
  for (auto& e : errors) {
    if (visit(WalkItem{std::move(e)}) == WalkState::Quit) return false;
  }
  errors.clear();
  return true;
}

// Depth first; false when the visitor quit.
bool walk_folder(const Walk& walk, const FramePtr& frame, std::size_t depth, const WalkVisitor& visit) {
  auto listing = list_folder(walk, *frame, depth + 1, true);
  if (!emit_errors(listing.errors, visit)) return false;
  for (auto& entry : listing.entries) {
    const bool is_dir = entry.is_dir();
    // Copied before the entry is moved to the visitor, which may keep it or change it.
    std::string path = is_dir ? entry.path : std::string();
    const auto state = visit(WalkItem{std::move(entry)});
    if (state == WalkState::Quit) return false;
    if (state == WalkState::Skip || !is_dir || !walk.enters(depth + 1)) continue;
    std::vector<WalkError> errors;
    auto child = enter(walk, path, frame, errors);
    if (!emit_errors(errors, visit)) return false;
    if (!walk_folder(walk, child, depth + 1, visit)) return false;
  }
  return true;
}

}  // namespace

void walk(const fs::path& root, const WalkOptions& options, const WalkVisitor& visit) {
  const auto folder = folder_text(root);
  const Walk walk(folder, options);
  auto first = root_entry(folder);
  if (auto* error = std::get_if<WalkError>(&first)) {
    visit(WalkItem{std::move(*error)});
    return;
  }
  auto entry = std::get<WalkEntry>(std::move(first));
  // The visitor sees the root as the caller wrote it, while the paths below are built from the
  // text without trailing slashes.
  entry.path = root.string();
  const bool is_dir = entry.is_dir();
  const auto state = visit(WalkItem{std::move(entry)});
  if (state != WalkState::Continue || !is_dir || !walk.enters(0)) return;
  std::vector<WalkError> errors;
  FramePtr frame = walk.root_frame(folder, errors);
  // Lets leads_back recognise the root, whose device and inode root_frame leaves at 0.
  if (options.follow_links) frame = enter(walk, folder, frame->parent, errors);
  if (!emit_errors(errors, visit)) return;
  walk_folder(walk, frame, 0, visit);
}

namespace {

// The shared queue of the parallel walk: folders waiting to be listed.
class FolderQueue {
 public:
  struct Work {
    FramePtr parent;  // null for the root
    std::string dir;
    std::size_t depth = 0;
  };

  void push(Work work) {
    sorvane::MutexLock lock(mutex_);
    queue_.push_back(std::move(work));
    // Counted until done, not until pop. A root with two subfolders goes 1, then 3 while it is
    // listed, then 2 after done.
    ++outstanding_;
    ready_.notify_one();
  }

  // The next folder, or nothing when the walk has ended.
  std::optional<Work> pop() {
    sorvane::MutexLock lock(mutex_);
    ready_.wait(lock.native(), [this]() REQUIRES(mutex_) { return !queue_.empty() || outstanding_ == 0 || quit_; });
    // After quit the folders still queued are left unread.
    if (quit_ || queue_.empty()) return std::nullopt;
    auto work = std::move(queue_.front());
    queue_.pop_front();
    return work;
  }

  // Called once for each popped folder, after its subfolders were pushed; otherwise the count
  // could reach 0 early and the workers would leave with work still to come. At 0 all sleepers are
  // woken so that each can end.
  void done() {
    sorvane::MutexLock lock(mutex_);
    if (--outstanding_ == 0) ready_.notify_all();
  }

  void quit() {
    sorvane::MutexLock lock(mutex_);
    quit_ = true;
    ready_.notify_all();
  }

  // Lets a worker stop in the middle of a large folder when another one has quit.
  bool quitting() {
    sorvane::MutexLock lock(mutex_);
    return quit_;
  }

 private:
  sorvane::Mutex mutex_;
  std::condition_variable ready_;
  std::deque<Work> queue_ GUARDED_BY(mutex_);
  std::size_t outstanding_ GUARDED_BY(mutex_) = 0;  // queued or being listed
  bool quit_ GUARDED_BY(mutex_) = false;
};

// Lists one folder of the parallel walk; false when the visitor quit.
bool list_parallel(const Walk& walk, FolderQueue& queue, FolderQueue::Work work, const WalkVisitor& visit) {
  std::vector<WalkError> errors;
  FramePtr frame = work.parent ? enter(walk, work.dir, work.parent, errors) : walk.root_frame(work.dir, errors);
  if (!work.parent && walk.options().follow_links) frame = enter(walk, work.dir, frame->parent, errors);
  if (!emit_errors(errors, visit)) return false;
  // Unsorted, since the order across threads is not fixed anyway.
  auto listing = list_folder(walk, *frame, work.depth + 1, false);
  if (!emit_errors(listing.errors, visit)) return false;
  for (auto& entry : listing.entries) {
    if (queue.quitting()) return false;
    const bool is_dir = entry.is_dir();
    std::string path = is_dir ? entry.path : std::string();
    const auto state = visit(WalkItem{std::move(entry)});
    if (state == WalkState::Quit) return false;
    if (state == WalkState::Continue && is_dir && walk.enters(work.depth + 1)) {
      // The frame is shared with the queued work, so the subfolder finds its parent's rules
      // without reading them again.
      queue.push({frame, std::move(path), work.depth + 1});
    }
  }
  return true;
}

// Yields the root and, when it is a folder to enter, lists it; false when
// the visitor quit.
bool visit_root(const fs::path& root, const std::string& folder, const Walk& walk, FolderQueue& queue,
                FolderQueue::Work work, const WalkVisitor& visit) {
  auto first = root_entry(folder);
  if (auto* error = std::get_if<WalkError>(&first)) {
    visit(WalkItem{std::move(*error)});
    // True without listing still ends the walk: nothing was pushed, so the worker's done brings
    // the count to 0.
    return true;
  }
  auto entry = std::get<WalkEntry>(std::move(first));
  entry.path = root.string();
  const bool is_dir = entry.is_dir();
  const auto state = visit(WalkItem{std::move(entry)});
  if (state == WalkState::Quit) return false;
  if (state != WalkState::Continue || !is_dir || !walk.enters(0)) return true;
  return list_parallel(walk, queue, std::move(work), visit);
}

}  // namespace

// Returns when all workers have ended. A folder is yielded before its contents, though perhaps to
// another worker's visitor.
void walk_parallel(const fs::path& root, const WalkOptions& options, const std::function<WalkVisitor()>& make_visitor) {
  const auto folder = folder_text(root);
  const Walk walk(folder, options);
  FolderQueue queue;
  // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of 1.
  std::size_t count = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());

  // The root is the first work: its worker yields it before listing it.
  queue.push({nullptr, folder, 0});
  auto worker = [&] {
    try {
      // Each worker makes its own visitor on its own thread, so a visitor needs no locking for its
      // own state, but make_visitor itself may run on several threads at once.
      const WalkVisitor visit = make_visitor();
      while (auto work = queue.pop()) {
        bool go_on = true;
        if (!work->parent)
          go_on = visit_root(root, folder, walk, queue, std::move(*work), visit);
        else
          go_on = list_parallel(walk, queue, std::move(*work), visit);
        queue.done();
        if (!go_on) queue.quit();
      }
    } catch (const std::exception& e) {
      std::cerr << "walk: a worker stopped: " << e.what() << "\n";
      queue.quit();
    } catch (...) {
      std::cerr << "walk: a worker stopped\n";
      queue.quit();
    }
  };

  std::vector<std::thread> threads;
  // With the room reserved, emplace_back does not reallocate while threads are running; a failed
  // allocation there would not be caught below and would destroy unjoined threads, which ends the
  // process.
  threads.reserve(count);
  try {
    for (std::size_t i = 0; i < count; ++i) threads.emplace_back(worker);
  } catch (const std::system_error&) {
    // Fewer threads than asked for still finish the walk.
    if (threads.empty()) worker();
  }
  // The workers use the queue, the Walk and the arguments by reference, so they must be joined
  // before this function returns.
  for (auto& t : threads) t.join();
}

}  // namespace platform
