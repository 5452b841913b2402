/*
 * Runs the capture of a pasteboard change from start to finish and compares the history rows, the
 * image files, the started tasks and the printed lines with what is expected. The capture tests
 * build a Capture, adjust its settings, clock, application name or tab address, put contents on
 * the pasteboard and read the results back as strings. Pauses and background tasks are replaced by
 * recorders that run at once on the test's own thread, so results can be checked as soon as a copy
 * returns. Row ids and times grow from copy to copy within one Capture, so a copy added in the
 * middle of a test shifts the ids and file names expected after it. The last tests call the
 * pruning, the bump, the name cache and the size reader directly.
 */
#include "clipboard/capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "clipboard/clipboard.h"
#include "clipboard/history_test_support.h"
#include "platform/image_png.h"

namespace clipboard {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

// Encodes a uniform picture: four bytes per pixel, so 3 by 2 takes 24 bytes of 0x7f. A failed
// encoding marks the test as failed and gives an empty string, so the caller runs on instead of
// dereferencing an error.
std::string png_of_size(int width, int height) {
  auto png =
      platform::encode_png_rgba(std::string(static_cast<std::size_t>(width * height * 4), '\x7f'), width, height);
  EXPECT_TRUE(png.ok());
  return png.ok() ? *png : std::string();
}

// One capture set-up: the pasteboard, the history, a fixed clock, recorded
// pauses and background tasks.
struct Capture {
  testing::TempHistory history;
  platform::RecordingPasteboard pasteboard;
  runtime::TextCell current_app;
  std::ostringstream out, err;
  std::vector<std::string> tasks;
  int sleeps = 0;
  // Tests assign this to choose the time of the next capture; the clock callback below then moves
  // it on by one.
  std::int64_t now = 1'700'000'000'000;
  std::optional<std::string> tab_url;
  std::function<void(int)> on_sleep;
  // The callbacks set in the constructor hold `this`, so a Capture must stay where it was built; a
  // copied or moved one would still write into the first object.
  CaptureContext context;

  Capture() {
    current_app.set("Safari");
    context.pasteboard = &pasteboard;
    context.db = &history.cell;
    context.settings = &history.settings;
    context.current_app = &current_app;
    context.images_dir = history.images_dir();
    // Only Safari has an id. Other names fail here, which is how the tests reach the fallback id.
    context.app_bundle_id = [](const std::string& name) -> sorvane::Result<std::string> {
      if (name == "Safari") return std::string("org.example.Browser.desktop");
      return sorvane::err("no application is named " + name);
    };
    context.is_browser = [](const std::string& name) { return name == "Safari"; };
    // Reads the member at call time, so a test can set or change tab_url after construction.
    context.active_tab_url = [this](const std::string&) { return tab_url; };
    context.fetch_link_preview = [this](std::int64_t id, std::string text) {
      tasks.push_back("preview " + std::to_string(id) + " " + text);
    };
    context.download_clipboard_favicon = [this](std::int64_t id, std::string origin) {
      tasks.push_back("favicon " + std::to_string(id) + " " + origin);
    };
    context.ocr_clipboard_image = [this](std::int64_t id, fs::path image) {
      tasks.push_back("ocr " + std::to_string(id) + " " + image.filename().string());
    };
    // Counts the pause before calling on_sleep, so the hook receives 1 for the first pause and 5
    // for the last. No real time passes.
    context.sleep = [this](std::chrono::milliseconds pause) {
      EXPECT_EQ(pause, std::chrono::milliseconds(250));
      ++sleeps;
      if (on_sleep) on_sleep(sleeps);
    };
    // Post-increment: a capture that reads the clock once gets exactly the value the test set, and
    // the next one gets one more. With now at 1234, two image copies are named 1234.png and
    // 1235.png.
    context.now_ms = [this] { return now++; };
    context.out = &out;
    context.err = &err;
  }

  // The five positional members are plain text, HTML, RTF, file addresses and PNG bytes, in that
  // order; an empty brace leaves a kind out.
  void copy(platform::PasteboardContents contents) {
    pasteboard.others_copy(std::move(contents));
    capture_clipboard_change(context);
  }
  void copy_text(const std::string& text) { copy({text, {}, {}, {}, {}}); }
  // Sorted by id, so back() is the row inserted last, which need not be the one with the newest
  // uat.
  std::vector<std::string> rows(const std::string& columns) {
    return history.rows("SELECT " + columns + " FROM ClipboardItems ORDER BY id");
  }
};

TEST(CaptureClipboardChange, ProbesFiveTimesForLateDataThenGivesUp) {
  Capture empty;
  capture_clipboard_change(empty.context);
  EXPECT_EQ(empty.sleeps, 5);
  EXPECT_EQ(empty.out.str(), "CB_FALSE_POSITIVE_ERR\n");
  EXPECT_THAT(empty.rows("content"), IsEmpty());

  Capture late;
  // The data arrives during the fifth and last pause, so this passes only if the pasteboard is
  // looked at once more after that pause.
  late.on_sleep = [&](int n) {
    if (n == 5) late.pasteboard.others_copy({std::string("late"), {}, {}, {}, {}});
  };
  capture_clipboard_change(late.context);
  EXPECT_EQ(late.sleeps, 5);
  EXPECT_EQ(late.out.str(), "");
  EXPECT_THAT(late.rows("content"), ElementsAre("late"));
}

TEST(CaptureClipboardChange, AFileListGivesOneRowPerFileUpToOneHundred) {
  Capture c;
  std::vector<std::string> uris;
  for (int i = 0; i < 100; ++i) uris.push_back("file:///home/u/f" + std::to_string(i) + ".txt");
  c.copy({{}, {}, {}, uris, {}});
  // One distinct uat shows that the rows of one copy share a single time. MIN(file_path) compares
  // as text, where f0.txt comes first.
  EXPECT_EQ(c.history.rows("SELECT COUNT(*), COUNT(DISTINCT uat), MIN(file_path), MIN(id) FROM ClipboardItems"),
            std::vector<std::string>{"100|1|/home/u/f0.txt|1"});
  EXPECT_EQ(c.rows("file_path").back(), "/home/u/f99.txt") << "pasteboard order";
  EXPECT_EQ(c.err.str(), "Clipboard file copy: 100 files\n") << "the count, never the paths";
  EXPECT_THAT(c.tasks, IsEmpty());

  Capture over;
  // The 101st address makes the whole copy refused: no row is written, not even for the first 100
  // files.
  uris.push_back("file:///home/u/one-too-many.txt");
  over.copy({{}, {}, {}, uris, {}});
  EXPECT_EQ(over.out.str(), "-- File limit\n");
  EXPECT_THAT(over.rows("id"), IsEmpty());
}

TEST(CaptureClipboardChange, FileTypesComeFromTheExtension) {
  // The cases fix the edges of the rule: case is ignored, only the last dot counts (b.tar.gz is
  // judged by gz), a leading dot starts no extension (.bashrc), and a dot in a folder name does
  // not count (/a.d/notes).
  const std::pair<const char*, const char*> cases[] = {
      {"/a/report.pdf", "pdf"}, {"/a/anim.GIF", "gif"},   {"/a/photo.JPG", "image"}, {"/a/p.webp", "image"},
      {"/a/clip.mov", "video"}, {"/a/song.wav", "audio"}, {"/a/b.tar.gz", "file"},   {"/a/.bashrc", "file"},
      {"/a/README", "file"},    {"/a.d/notes", "file"},   {"/a/notes.txt", "file"},  {"/a/x.avif", "image"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(file_type_of(path), type) << path;

  // Sizes are asked for images only; a name is percent-decoded.
  Capture c;
  std::vector<std::string> asked;
  c.context.image_size = [&](const fs::path& path) -> sorvane::Result<ImageSize> {
    asked.push_back(path.string());
    return ImageSize{640, 480};
  };
  // The pair /a/.wav and /a/s.wav differ only in having a name before the dot, so the first must
  // be "file" and the second "audio".
  c.copy({{}, {}, {}, {"file:///a/My%20Photo.JPG", "file:///a/b.tar.gz", "file:///a/.wav", "file:///a/s.wav"}, {}});
  EXPECT_THAT(c.rows("type, file_path, file_type, file_width, file_height, source, source_app_id"),
              ElementsAre("file|/a/My Photo.JPG|image|640|480|Safari|org.example.Browser.desktop",
                          "file|/a/b.tar.gz|file|NULL|NULL|Safari|org.example.Browser.desktop",
                          "file|/a/.wav|file|NULL|NULL|Safari|org.example.Browser.desktop",
                          "file|/a/s.wav|audio|NULL|NULL|Safari|org.example.Browser.desktop"));
  EXPECT_THAT(asked, ElementsAre("/a/My Photo.JPG"));
}

TEST(CaptureClipboardChange, FilesWinOverTextAndTextOverAnImage) {
  Capture c;
  c.copy({std::string("/a/x.txt"), {}, {}, {"file:///a/x.txt"}, {}});
  c.copy({std::string("caption"), {}, {}, {}, png_of_size(2, 2)});
  EXPECT_THAT(c.rows("type, content, file_path"), ElementsAre("file|NULL|/a/x.txt", "text|caption|NULL"));
  EXPECT_TRUE(fs::is_empty(c.history.images_dir())) << "no image file for a text copy";

  // Rich text or HTML alone is not recorded.
  c.copy({{}, std::string("<b>x</b>"), std::string("{\\rtf1 x}"), {}, {}});
  EXPECT_EQ(c.rows("id").size(), 2u);
}

TEST(CaptureClipboardChange, TextRowsKeepTheTextAndTheHtmlAndMarkLinks) {
  Capture c;
  c.copy({std::string("  padded  "), std::string("<i>padded</i>"), {}, {}, {}});
  // The last three bytes are the ideographic space U+3000 in UTF-8, so a test for ASCII blanks
  // alone would record this copy. It also takes no id: the next row is number 2, as the preview
  // task shows.
  c.copy_text(" \t\n\xE3\x80\x80");  // white space only: nothing
  c.copy_text("example.com");
  EXPECT_THAT(c.rows("type, content, rich_text_content, link, source, source_app_id, domain"),
              ElementsAre("text|  padded  |<i>padded</i>|0|Safari|org.example.Browser.desktop|NULL",
                          "text|example.com|NULL|1|Safari|org.example.Browser.desktop|NULL"));
  EXPECT_THAT(c.tasks, ElementsAre("preview 2 example.com"));

  // The setting stops only the preview task; the row is still marked as a link.
  c.history.change_settings([](auto& s) { s.clipboardLinkPreviews = false; });
  c.copy_text("https://example.org/");
  EXPECT_EQ(c.rows("link").back(), "1");
  EXPECT_EQ(c.tasks.size(), 1u) << "no preview with link previews off";

  // The id look-up fails for this name, yet the copy is recorded, with a substitute in
  // source_app_id.
  c.current_app.set("unknown");
  c.copy_text("from nowhere");
  EXPECT_EQ(c.rows("source, source_app_id").back(), "unknown|app_unknown");
}

TEST(CaptureClipboardChange, AnEqualRecentTextIsMovedToTheTop) {
  Capture c;
  // A limit far below the 25 rows built next, so that any pruning after the bump would show in the
  // row count.
  c.history.change_settings([](auto& s) { s.cbHistoryLength = 3; });
  c.copy_text("again");
  // All 24 fillers are newer than the first copy (1.8e12 against 1.7e12), which puts "again" in
  // 25th place, the last one still compared.
  for (int i = 0; i < 24; ++i) {
    c.history.execute("INSERT INTO ClipboardItems (content, type, uat) VALUES ('filler " + std::to_string(i) +
                      "', 'text', " + std::to_string(1'800'000'000'000 + i) + ")");
  }
  c.tasks.clear();
  // Later than every filler, so the new uat of row 1 proves the move to the top.
  c.now = 1'900'000'000'000;
  c.copy_text("again");
  EXPECT_EQ(c.history.rows("SELECT COUNT(*) FROM ClipboardItems WHERE content = 'again'"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(c.history.rows("SELECT uat FROM ClipboardItems WHERE id = 1"), std::vector<std::string>{"1900000000000"});
  EXPECT_EQ(c.rows("id").size(), 25u) << "no pruning after a bump";

  // One more newer text row pushes it out of the 25 newest: a new row.
  c.history.execute("INSERT INTO ClipboardItems (content, type, uat) VALUES ('newest', 'text', 1950000000000)");
  // Lifts the fillers above the bumped row's 1.9e12. With "newest" at 1.95e12 that makes 25 newer
  // rows, and "again" falls to 26th place.
  for (int i = 0; i < 24; ++i) {
    c.history.execute("UPDATE ClipboardItems SET uat = 1960000000000 + id WHERE content = 'filler " +
                      std::to_string(i) + "'");
  }
  // Zero turns pruning off. With the limit still at 3, the insert would delete the old "again" row
  // and the count would be 1 instead of 2.
  c.history.change_settings([](auto& s) { s.cbHistoryLength = 0; });
  c.now = 2'000'000'000'000;
  c.copy_text("again");
  EXPECT_EQ(c.history.rows("SELECT COUNT(*) FROM ClipboardItems WHERE content = 'again'"),
            std::vector<std::string>{"2"});

  // A long text is never compared: each copy is a row.
  const std::string long_text(50'000, 'x');
  c.copy_text(long_text);
  c.copy_text(long_text);
  EXPECT_EQ(c.history.rows("SELECT COUNT(*) FROM ClipboardItems WHERE LENGTH(content) = 50000"),
            std::vector<std::string>{"2"});
}

TEST(CaptureClipboardChange, AnImageIsStoredAsAPngNamedAfterItsTimeAndRecognised) {
  Capture c;
  c.now = 1'234;
  c.copy({{}, {}, {}, {}, png_of_size(3, 2)});
  const fs::path file = c.history.images_dir() / "1234.png";
  EXPECT_TRUE(fs::exists(file));
  EXPECT_THAT(c.rows("type, file_width, file_height, file_path, file_type, uat"),
              ElementsAre("png|3|2|" + file.string() + "|image|1234"));
  EXPECT_THAT(c.tasks, ElementsAre("ocr 1 1234.png"));

  // Bytes that cannot be measured are still stored and still handed to text recognition; only the
  // two size columns stay NULL.
  c.copy({{}, {}, {}, {}, std::string("not a png")});
  EXPECT_EQ(c.rows("file_width, file_height").back(), "NULL|NULL") << "no size, still a row";
  EXPECT_EQ(c.tasks.back(), "ocr 2 1235.png");
}

TEST(CaptureClipboardChange, AFailedImageInsertLeavesNoFile) {
  Capture c;
  // Refuses "png" rows alone, and the trigger's message is what must appear after the prefix on
  // the error stream.
  c.history.execute(
      "CREATE TRIGGER refuse BEFORE INSERT ON ClipboardItems WHEN NEW.type = 'png' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  c.copy({{}, {}, {}, {}, png_of_size(1, 1)});
  EXPECT_EQ(c.err.str(), "CB_IMG_ERR_A: refused\n");
  EXPECT_TRUE(fs::is_empty(c.history.images_dir()));
  EXPECT_THAT(c.tasks, IsEmpty());
}

TEST(CaptureClipboardChange, PruningRemovesTheOldestUnpinnedRowsAndTheirImages) {
  Capture c;
  c.history.change_settings([](auto& s) { s.cbHistoryLength = 10; });
  // Small times give predictable names: the two images become 100.png and 101.png, and ids 1 to 10
  // get the times 100 to 109.
  c.now = 100;
  c.copy({{}, {}, {}, {}, png_of_size(1, 1)});  // id 1, the oldest
  c.history.execute("UPDATE ClipboardItems SET pinned = 1 WHERE id = 1");
  c.copy({{}, {}, {}, {}, png_of_size(1, 1)});  // id 2, oldest unpinned
  for (int i = 3; i <= 10; ++i) c.copy_text("text " + std::to_string(i));
  ASSERT_EQ(c.rows("id").size(), 10u);
  EXPECT_TRUE(fs::exists(c.history.images_dir() / "101.png"));

  c.copy({{}, {}, {}, {"file:///a/1.txt", "file:///a/2.txt"}, {}});
  EXPECT_EQ(c.rows("id").size(), 12u) << "file copies never prune";

  // This text is row 13, three above the limit of 10. Pinned row 1 counts towards the limit but is
  // passed over, so ids 2, 3 and 4 go and 5 becomes the lowest unpinned id.
  c.copy_text("the eleventh text");
  EXPECT_EQ(c.rows("id").size(), 10u);
  EXPECT_EQ(c.history.rows("SELECT MIN(id) FROM ClipboardItems WHERE pinned = 0"), std::vector<std::string>{"5"});
  EXPECT_TRUE(fs::exists(c.history.images_dir() / "100.png")) << "pinned";
  EXPECT_FALSE(fs::exists(c.history.images_dir() / "101.png")) << "the pruned row's image goes with it";

  c.history.change_settings([](auto& s) { s.cbHistoryLength = 0; });
  c.copy_text("kept all");
  EXPECT_EQ(c.rows("id").size(), 11u);
}

TEST(CaptureClipboardChange, TheDomainFilterActsOnBrowserCopiesWithFaviconsOn) {
  Capture c;
  c.tab_url = "https://www.example.com:8443/page?q=1";
  c.history.change_settings([](auto& s) {
    // The entry carries the port, as the tab's address does; the path and query play no part in
    // the match and are absent from the stored domain.
    s.clipboardHistoryDomainTargets = {"www.example.com:8443"};
    s.clipboardHistoryDomainTargetsWhitelistMode = false;
  });
  c.copy_text("blocked");
  c.copy({{}, {}, {}, {}, png_of_size(1, 1)});
  EXPECT_THAT(c.rows("id"), IsEmpty());
  EXPECT_TRUE(fs::is_empty(c.history.images_dir())) << "a dropped image writes no file";

  // The same list entry now lets the copy through instead of dropping it.
  c.history.change_settings([](auto& s) { s.clipboardHistoryDomainTargetsWhitelistMode = true; });
  c.copy_text("allowed");
  EXPECT_THAT(c.rows("content, domain"), ElementsAre("allowed|https://www.example.com:8443"));
  EXPECT_THAT(c.tasks, ElementsAre("favicon 1 https://www.example.com:8443"));

  c.current_app.set("Terminal");  // not a browser: no origin, nothing to drop
  // Whitelist mode is still on and the list is now empty, yet the copy is kept, because the filter
  // needs an origin to judge.
  c.history.change_settings([](auto& s) { s.clipboardHistoryDomainTargets.clear(); });
  c.copy_text("from a terminal");
  EXPECT_EQ(c.rows("content, domain").back(), "from a terminal|NULL");

  c.current_app.set("Safari");
  // Without favicon fetching the browser copy gets no domain and passes the filter too, although
  // whitelist mode is on with an empty list.
  c.history.change_settings([](auto& s) { s.faviconFetching = false; });
  c.copy_text("favicons off");
  EXPECT_EQ(c.rows("content, domain").back(), "favicons off|NULL");
  EXPECT_EQ(c.tasks.size(), 1u);
}

TEST(EnforceClipboardLimit, AFailedDeleteIsReportedAndTheBumpMovesItsRow) {
  testing::TempHistory history;
  // Held to the end of the test, since both functions called below expect their caller to hold the
  // connection's lock.
  auto db = history.cell.get()->lock();
  ASSERT_TRUE(
      db->execute("CREATE TRIGGER refuse BEFORE DELETE ON ClipboardItems BEGIN SELECT RAISE(ABORT, 'no'); END"));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(db->execute("INSERT INTO ClipboardItems (content, type, uat) VALUES ('x', 'text', 1)"));
  }
  std::ostringstream err;
  // Three rows against a limit of 1 force a delete, which the trigger aborts; the error is printed
  // and all three rows remain.
  enforce_clipboard_limit(*db, 1, history.images_dir(), err);
  EXPECT_EQ(err.str(), "Failed to enforce clipboard limit: no\n");
  EXPECT_EQ(mdb::testing::rows_of(*db, "SELECT COUNT(*) FROM ClipboardItems"), std::vector<std::string>{"3"});

  std::ostringstream out;
  // The bump is an update, so the trigger on deletes does not stop it.
  bump_clipboard_item(*db, 1, 42, out, err);
  EXPECT_EQ(mdb::testing::rows_of(*db, "SELECT uat FROM ClipboardItems WHERE id = 1"), std::vector<std::string>{"42"});
  EXPECT_EQ(out.str(), "");
}

TEST(AppIdCache, ScansOnceAndAgainOnlyOnAMissAfterThePause) {
  int scans = 0;
  // A clock moved by hand. The cache's callbacks capture it and the installed names by reference,
  // so later changes to either reach the cache.
  auto now = AppIdCache::Clock::time_point{};
  std::map<std::string, std::string> installed = {{"Text Editor", "org.example.Editor.desktop"}};
  AppIdCache cache(
      [&] {
        ++scans;
        return installed;
      },
      std::chrono::seconds(10), [&] { return now; });

  EXPECT_EQ(*cache.lookup("Text Editor"), "org.example.Editor.desktop");
  EXPECT_EQ(*cache.lookup("Text Editor"), "org.example.Editor.desktop");
  EXPECT_EQ(scans, 1);
  EXPECT_FALSE(cache.lookup("unknown").ok());
  EXPECT_EQ(scans, 1) << "a miss right after a scan does not scan again";

  installed["Terminal"] = "org.example.Terminal.desktop";
  // Exactly the pause of 10 seconds, which already permits a new scan. "Terminal" is not among the
  // names read at first, so its look-up misses and triggers the second scan.
  now += std::chrono::seconds(10);
  EXPECT_EQ(*cache.lookup("Terminal"), "org.example.Terminal.desktop");
  EXPECT_EQ(scans, 2);
}

TEST(ImageSizeViaSips, ReadsTheSizeFromTheFileHeader) {
  testing::TempHistory history;
  const fs::path file = history.dir() / "wide.png";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before its size is read.
  std::ofstream(file, std::ios::binary) << png_of_size(7, 3);
  auto size = image_size_via_sips(file);
  ASSERT_TRUE(size.ok()) << size.error();
  EXPECT_EQ(*size, ImageSize(7, 3));

  // The name ends in .png but the content is text: the size must come from the content, and
  // failing to find one is an error result, as it is for a missing file.
  std::ofstream(history.dir() / "text.png") << "plain text";
  EXPECT_FALSE(image_size_via_sips(history.dir() / "text.png").ok());
  EXPECT_FALSE(image_size_via_sips(history.dir() / "missing.png").ok());
}

}  // namespace
}  // namespace clipboard
