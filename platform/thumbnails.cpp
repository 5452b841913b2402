/*
 * Produces a thumbnail file from the first source that fits. make_thumbnail tries a valid cached
 * thumbnail that is large enough, then an external thumbnailer program whose entry lists the
 * file's content type, then the image converter for image types. A thumbnailer that is found
 * settles the outcome: when it fails, the converter is not tried. Entries come from the
 * "thumbnailers" folders of the XDG data directories, with the user's folder ahead of the
 * system's.
 */
#include "platform/thumbnails.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include "platform/gobject_ptr.h"
#include "platform/image_convert.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

constexpr std::size_t kThumbnailerOutputLimit = 64 * 1024;

using GText = GMemory<char>;

// A usable entry: read_thumbnailer fills exec only with at least one word, and thumbnailer_for
// relies on that when it takes the first word as the program.
struct Thumbnailer {
  fs::path file;
  std::vector<std::string> exec;  // the Exec line's words, field codes still in them
};

// A variable that is set but empty counts as unset.
std::string env_or_default(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// The content type GIO gives the file (its name and, where that is not
// enough, its first bytes), and the cached thumbnail GIO holds valid.
struct FileFacts {
  std::string content_type;
  std::optional<fs::path> cached;
};

// When the query fails, both facts stay empty and make_thumbnail ends with None.
FileFacts file_facts(const fs::path& input) {
  FileFacts facts;
  GPtr<GFile> file(g_file_new_for_path(input.c_str()));
  constexpr const char* kAttributes =
      G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE "," G_FILE_ATTRIBUTE_THUMBNAIL_PATH "," G_FILE_ATTRIBUTE_THUMBNAIL_IS_VALID
                                             "," G_FILE_ATTRIBUTE_THUMBNAILING_FAILED;
  GPtr<GFileInfo> owned(g_file_query_info(file.get(), kAttributes, G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  GFileInfo* info = owned.get();
  if (!info) return facts;
  if (const char* type = g_file_info_get_content_type(info)) {
    // Thumbnailer entries list MIME types, so the type is converted first; the raw type is kept
    // when there is no conversion.
    GText mime(g_content_type_get_mime_type(type));
    facts.content_type = mime ? mime.get() : type;
  }
  const char* cached = g_file_info_get_attribute_byte_string(info, G_FILE_ATTRIBUTE_THUMBNAIL_PATH);
  // A missing validity attribute counts as valid; only an explicit false rejects the cached
  // picture.
  const bool valid = !g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_THUMBNAIL_IS_VALID) ||
                     g_file_info_get_attribute_boolean(info, G_FILE_ATTRIBUTE_THUMBNAIL_IS_VALID);
  const bool failed = g_file_info_get_attribute_boolean(info, G_FILE_ATTRIBUTE_THUMBNAILING_FAILED);
  if (cached && *cached && valid && !failed) facts.cached = fs::path(cached);
  return facts;
}

// A name with a slash is checked as a path; a bare name is searched for on PATH.
bool program_exists(const std::string& program) {
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  GText found(g_find_program_in_path(program.c_str()));
  return found != nullptr;
}

// The thumbnailer of `file` when it lists `mime_type` and can run here.
std::optional<Thumbnailer> read_thumbnailer(const fs::path& file, const std::string& mime_type) {
  // The key file and the string arrays are freed by hand, so an early return in between would leak
  // them.
  GKeyFile* keys = g_key_file_new();
  std::optional<Thumbnailer> found;
  constexpr const char* kGroup = "Thumbnailer Entry";
  if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gsize count = 0;
    gchar** types = g_key_file_get_string_list(keys, kGroup, "MimeType", &count, nullptr);
    const bool listed = types && std::any_of(types, types + count, [&](const char* type) { return mime_type == type; });
    g_strfreev(types);
    GText try_exec(g_key_file_get_string(keys, kGroup, "TryExec", nullptr));
    GText exec(g_key_file_get_string(keys, kGroup, "Exec", nullptr));
    gint argc = 0;
    gchar** argv = nullptr;
    // The Exec line is split by shell quoting rules, but no shell runs it. argv stays null when an
    // earlier condition fails, which g_strfreev accepts.
    if (listed && exec && (!try_exec || program_exists(try_exec.get())) &&
        g_shell_parse_argv(exec.get(), &argc, &argv, nullptr) && argc > 0) {
      found = Thumbnailer{file, std::vector<std::string>(argv, argv + argc)};
    }
    g_strfreev(argv);
  }
  g_key_file_free(keys);
  return found;
}

// Folders are searched in order of precedence, and the first usable entry wins.
std::optional<Thumbnailer> find_thumbnailer(const std::string& mime_type) {
  std::set<fs::path> seen;
  for (const auto& folder : thumbnailer_folders()) {
    std::error_code ec;
    std::vector<fs::path> files;
    // A folder that does not exist sets ec, and the loop is simply skipped.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".thumbnailer") files.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the choice the same on each run.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      // The file name is claimed before the entry is read, so a user's entry hides a system one of
      // the same name even when it lists other types.
      if (!seen.insert(file.filename()).second) continue;
      if (auto thumbnailer = read_thumbnailer(file, mime_type)) return thumbnailer;
    }
  }
  return std::nullopt;
}

// A word of the Exec line with its field codes filled in; an unknown code is
// dropped.
std::string fill_fields(std::string_view word, const ThumbnailRequest& request, const std::string& uri) {
  // With size 256, "--size=%s" becomes "--size=256", and a lone "%" at the end of a word is kept.
  // Inserted text is not scanned again, so a "%s" inside a file name stays as it is. As the line
  // is already split into words, a path with spaces remains one argument.
  std::string out;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%' || i + 1 == word.size()) {
      out += word[i];
      continue;
    }
    switch (word[++i]) {
      case 'i': out += request.input.string(); break;
      case 'u': out += uri; break;
      case 'o': out += request.output.string(); break;
      case 's': out += std::to_string(request.size); break;
      case '%': out += '%'; break;
      default: break;
    }
  }
  return out;
}

sorvane::Result<ThumbnailOutcome> run_thumbnailer(const ThumbnailerRun& thumbnailer, const ThumbnailRequest& request) {
  auto ran =
      run_program(thumbnailer.command, {.time_limit = request.time_limit, .output_limit = kThumbnailerOutputLimit});
  if (!ran) return sorvane::err(thumbnailer.entry.filename().string() + ": " + ran.error());
  std::error_code ec;
  // A clean exit is not enough: the program must also have left a non-empty regular file within
  // the time limit. Otherwise the output is removed, so no partial picture stays behind. Only a
  // run that gives no status at all is returned as an error.
  if (!ran->status.success() || ran->timed_out || !fs::is_regular_file(request.output, ec) ||
      fs::file_size(request.output, ec) == 0) {
    fs::remove(request.output, ec);
    return ThumbnailOutcome::Failed;
  }
  return ThumbnailOutcome::Written;
}

// Returns 0 for a picture that cannot be recognised, which the caller treats as no usable cache.
int longer_side(const fs::path& picture) {
  int width = 0, height = 0;
  if (!gdk_pixbuf_get_file_info(picture.c_str(), &width, &height)) return 0;
  return std::max(width, height);
}

// The size is capped at 65536 before the cast, because a large unsigned value would not fit an
// int.
ThumbnailOutcome scaled(const fs::path& input, const ThumbnailRequest& request) {
  const auto made = system_image_converter().convert(
      {input, request.output, ImageFormat::Png, static_cast<int>(std::min<std::uint32_t>(request.size, 1 << 16))});
  return made ? ThumbnailOutcome::Written : ThumbnailOutcome::Failed;
}

}  // namespace

std::optional<ThumbnailerRun> thumbnailer_for(const std::string& mime_type, const ThumbnailRequest& request) {
  auto thumbnailer = find_thumbnailer(mime_type);
  if (!thumbnailer) return std::nullopt;
  GText uri(g_filename_to_uri(request.input.c_str(), nullptr, nullptr));
  // When no URI can be formed, %u is filled in with nothing.
  const std::string uri_text = uri ? uri.get() : "";
  std::vector<std::string> words;
  for (const auto& word : thumbnailer->exec) words.push_back(fill_fields(word, request, uri_text));
  return ThumbnailerRun{thumbnailer->file, Command{.program = words.front(), .args = {words.begin() + 1, words.end()}}};
}

std::vector<fs::path> thumbnailer_folders() {
  std::vector<fs::path> folders;
  // Keeps the first occurrence of a folder, so a directory listed twice holds its earlier
  // precedence.
  auto add = [&](const fs::path& data) {
    // Relative entries are not meant for us (the base-directory rules ignore them).
    if (!data.is_absolute()) return;
    const auto folder = data / "thumbnailers";
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  };
  add(env_or_default("XDG_DATA_HOME", env_or_default("HOME", "") + "/.local/share"));
  const std::string dirs = env_or_default("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  std::size_t start = 0;
  // Empty pieces are skipped: "/a::/b" gives /a and /b. Without a further colon, end is the length
  // of the text, and the next start lies beyond it and ends the loop.
  while (start <= dirs.size()) {
    const auto end = std::min(dirs.find(':', start), dirs.size());
    if (end > start) add(dirs.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

sorvane::Result<ThumbnailOutcome> make_thumbnail(const ThumbnailRequest& given) {
  if (given.size == 0) return ThumbnailOutcome::None;
  // An absolute path, so that no argument of a thumbnailer starts with "-".
  ThumbnailRequest request = given;
  std::error_code ec;
  request.input = fs::absolute(given.input, ec);
  if (ec) return ThumbnailOutcome::None;
  request.output = fs::absolute(given.output, ec);
  if (ec) return ThumbnailOutcome::None;

  const FileFacts facts = file_facts(request.input);
  if (facts.cached) {
    const int side = longer_side(*facts.cached);
    // A cached picture is only ever scaled down: for a request of 256, one of 128 is passed over
    // and one of 512 is used. If scaling it fails, the other sources still get their turn.
    if (side > 0 && static_cast<std::uint32_t>(side) >= request.size &&
        scaled(*facts.cached, request) == ThumbnailOutcome::Written) {
      return ThumbnailOutcome::Written;
    }
  }
  if (facts.content_type.empty()) return ThumbnailOutcome::None;
  if (auto thumbnailer = thumbnailer_for(facts.content_type, request)) return run_thumbnailer(*thumbnailer, request);
  // Reached only when no thumbnailer handles the type.
  if (facts.content_type.starts_with("image/")) return scaled(request.input, request);
  return ThumbnailOutcome::None;
}

}  // namespace platform
