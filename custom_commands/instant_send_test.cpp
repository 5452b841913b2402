/*
 * Exercises instant send from its pure parts (catalogue, text transformations, URL cleaning)
 * through action dispatch to real files, a private session bus and launched programs. Most
 * dispatch tests build a request with the JSON helpers, run it against RecordedEffects and compare
 * the whole log, so a missing call, an extra call and a wrong order fail alike. File operations go
 * through no effect, so those tests work in a temporary tree and read the results back from disk.
 * The open-with tests put single desktop functions into an otherwise recorded set, which keeps the
 * real pasteboard and keyboard out of reach.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "commands/commands.h"
#include "commands/test_request.h"
#include "custom_commands/custom_commands.h"
#include "custom_commands/instant_send_text.h"
#include "items/item_index_test_support.h"
#include "platform/file_manager_test_support.h"
#include "platform/private_bus_test_support.h"
#include "platform/temp_tree_test_support.h"

namespace custom_commands {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using platform::testing_support::ScopedEnv;
using platform::testing_support::TempTree;

std::vector<std::string> ids_of(const std::vector<json>& actions) {
  std::vector<std::string> ids;
  for (const auto& action : actions) ids.push_back(action["id"].get<std::string>());
  return ids;
}

// Both ends are included: id_range(83, 87) gives five ids, "vantrel-83" to "vantrel-87".
std::vector<std::string> id_range(int first, int last) {
  std::vector<std::string> ids;
  for (int id = first; id <= last; ++id) ids.push_back("vantrel-" + std::to_string(id));
  return ids;
}

TEST(InstantSendCatalogue, ListsTheActionsOfEachSelectionKind) {
  // The ids of the "file" kind are not one run: 69 comes first, then 83 to 87. That makes six
  // records, with 69 at index 0 and 87 at index 5.
  std::vector<std::string> file_ids = {"vantrel-69"};
  for (const auto& id : id_range(83, 87)) file_ids.push_back(id);
  // The kind is matched exactly, so "TEXT" lists nothing, just as an empty or absent kind does.
  // The ranges overlap on purpose of the data: 71 and 72 belong to both "text" and "url", and 69
  // to both "file" and "url".
  const std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>> cases = {
      {"text", id_range(71, 82)}, {"url", id_range(68, 72)}, {"file", file_ids}, {"TEXT", {}}, {"", {}},
      {std::nullopt, {}},
  };
  for (const auto& [type, ids] : cases)
    EXPECT_EQ(ids_of(load_instant_send_actions_impl(type)), ids) << type.value_or("-");

  const auto url = load_instant_send_actions_impl("url");
  EXPECT_EQ(url.front()["name"], "Create Superlink");
  EXPECT_EQ(url.back()["name"], "Trim text");
  // Two loads must compare equal in content and order, so a caller can load the list again without
  // the entries moving.
  EXPECT_EQ(load_instant_send_actions_impl("text"), load_instant_send_actions_impl("text"));
}

// Whole serialised strings are compared, which also pins the optional keys: "nextView", "copyable"
// and "textTransform" appear only in records that have them. Positions follow from the id ranges:
// text[8] is 71 + 8 = 79, and file[5] is 87. The two spaces in "Convert text to  lowercase" are
// part of the expected bytes.
TEST(InstantSendCatalogue, RecordsAreWrittenWithTheirKeysInByteOrder) {
  const auto text = load_instant_send_actions_impl("text");
  const auto file = load_instant_send_actions_impl("file");
  const std::vector<std::pair<json, std::string>> cases = {
      {load_instant_send_actions_impl("url")[0],
       R"({"abbrev":"cs","actionType":["url"],"icon":"/quicklinks.webp","id":"vantrel-68","name":"Create Superlink",)"
       R"("origin":"vantrel","type":"Create a new Superlink with the selected text","words":["superlink"]})"},
      {file[0],
       R"({"abbrev":"sc","actionType":["file","url"],"icon":"/open-with.webp","id":"vantrel-69","name":"Open with...",)"
       R"("nextView":"applications","origin":"vantrel","type":"Open the selected file(s) with a specific app",)"
       R"("words":["with"]})"},
      {text[8], R"({"abbrev":"slc","actionType":["text"],"copyable":true,"icon":"/text-action.webp","id":"vantrel-79",)"
                R"("name":"lowercase","origin":"vantrel","textTransform":true,"type":"Convert text to  lowercase",)"
                R"("words":["text","case"]})"},
      {file[5], R"({"abbrev":"","actionType":["file"],"icon":"/permanently-delete.webp","id":"vantrel-87",)"
                R"("name":"Permanently delete file","origin":"vantrel",)"
                R"("type":"Delete the file from the file system. This cannot be undone","words":["delete"]})"},
  };
  for (const auto& [record, written] : cases) EXPECT_EQ(record.dump(), written);
}

TEST(InstantSendText, TransformsByName) {
  const std::string spaced = "  hello \t  wide   world ";
  // Word splitting looks at Unicode white space alone: a no-break space separates words, but a
  // capital or punctuation does not, so "getXml value" becomes "getxml_value" and the comma in
  // "Hello, World!" stays. Capitalising touches an ASCII first letter only, hence "émile Zola",
  // and Sentence case raises nothing when the text starts with a space. An unknown name such as
  // "Reverse" returns the text unchanged, outer spaces included.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"camelCase", spaced, "helloWideWorld"},
      {"PascalCase", spaced, "HelloWideWorld"},
      {"Title Case", spaced, "Hello Wide World"},
      {"kebab-case", spaced, "hello-wide-world"},
      {"CONSTANT_CASE", spaced, "HELLO_WIDE_WORLD"},
      {"KEBAB-UPPER-CASE", spaced, "HELLO-WIDE-WORLD"},
      {"Trim text", spaced, "hello \t  wide   world"},
      {"Title Case", "émile zola", "émile Zola"},
      {"Sentence case", "HELLO. WORLD", "Hello. world"},
      {"Sentence case", " hello", " hello"},
      {"UPPERCASE", "straße", "STRASSE"},
      {"lowercase", "\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // a final sigma
      {"lowercase", "\u03a3\u0391 \u0391\u03a3", "\u03c3\u03b1 \u03b1\u03c2"},
      {"Trim text", " \t\u00a0\u3000\n", ""},
      {"camelCase", " \u2003 ", ""},
      {"Trim text", "\u2028x\u00a0y\u205f", "x\u00a0y"},
      {"PascalCase", "a\u00a0b\u3000c", "ABC"},
      {"Reverse", " Keep Me ", " Keep Me "},
      {"kebab-case", "Hello, World!", "hello,-world!"},
      {"snake_case", "getXml value", "getxml_value"},
  };
  for (const auto& [name, input, output] : cases)
    EXPECT_EQ(transform_text(name, input), output) << name << ": " << input;
}

TEST(InstantSendText, CleansUrls) {
  // Cleaning also normalises. The host goes to lower case or punycode, port 80 disappears from an
  // http address while 8443 stays, "/p/../q" resolves to "/q", and 0x7f.1 becomes 127.0.0.1. User
  // name and password are kept. An encoded "%3F" belongs to the path and must not be taken for the
  // start of the query.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"HTTP://Example.COM:80/a?b#c", "http://example.com/a"},
      {"https://u:p@H.example:8443/p/../q?x#f", "https://u:p@h.example:8443/q"},
      {"http://[0:0::1]/?x", "http://[::1]/"},
      {"https://example.com", "https://example.com/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://Bücher.example/", "http://xn--bcher-kva.example/"},
      {"https://example.com/a%3Fb?q#f", "https://example.com/a%3Fb"},
      {"mailto:a@b.example?subject=x", "mailto:a@b.example"},
      {"not a url", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [input, output] : cases) EXPECT_EQ(clean_url(input), output) << input;
}

// Effects that record what they were asked, in order.
struct RecordedEffects {
  // One entry per call, as a verb and its arguments. Tests compare the complete vector, so an
  // empty log means nothing was copied, opened, pasted or hidden.
  std::vector<std::string> log;
  std::ostringstream out;
  std::ostringstream err;

  // The functions capture `this`, and the result points at `out` and `err`, so the recorder must
  // stay in place and outlive the effects it hands out. web_search_url adds no entry of its own;
  // its result shows up in the "open" entry that follows.
  InstantSendEffects effects() {
    return {
        .copy_text = [this](const std::string& text) { log.push_back("copy " + text); },
        .paste = [this] { log.push_back("paste"); },
        .hide_launcher = [this] { log.push_back("hide"); },
        .web_search_url = [](const std::string& words) { return "https://search.example/?q=" + words; },
        .open_address = [this](const std::string& address) { log.push_back("open " + address); },
        .open_paths_with =
            [this](const std::string& application, const std::vector<std::string>& paths) {
              // Paths are joined with spaces, so one path is logged exactly like a text of the
              // same content. A test that must tell open_paths_with from open_text_with needs more
              // than one path.
              std::string line = "open-with " + application;
              for (const auto& path : paths) line += " " + path;
              log.push_back(line);
            },
        .open_text_with = [this](const std::string& application,
                                 const std::string& text) { log.push_back("open-with " + application + " " + text); },
        .out = &out,
        .err = &err,
    };
  }
};

json request(json action, json target) { return {{"action", std::move(action)}, {"target", std::move(target)}}; }
// The origin is what makes an action built-in. Tests for foreign actions overwrite it or leave it
// out.
json builtin(const std::string& name) { return {{"name", name}, {"origin", "vantrel"}}; }
json text_target(const std::string& text) { return {{"type", "text"}, {"data", text}}; }
// Takes JSON rather than a vector of strings so that a test can slip in members of the wrong type,
// such as the 7 in {"/tmp/a", 7, "/tmp/b"}.
json file_target(json paths) { return {{"type", "file"}, {"data", std::move(paths)}}; }

TEST(InstantSendPerform, TransformationsCopyThenPasteThenHide) {
  RecordedEffects recorded;
  json transform = builtin("UPPERCASE");
  // The flag marks the action as a transformation; the name then selects which one.
  transform["textTransform"] = true;
  perform_instant_send_action(request(transform, text_target("hello world")), recorded.effects());
  // The copy has to precede the paste, because the keystroke inserts whatever the pasteboard holds
  // at that moment.
  EXPECT_EQ(recorded.log, (std::vector<std::string>{"copy HELLO WORLD", "paste", "hide"}));

  // Not built-in: nothing to dispatch on by name either.
  RecordedEffects foreign;
  transform["origin"] = "user_custom";
  perform_instant_send_action(request(transform, text_target("hello")), foreign.effects());
  EXPECT_TRUE(foreign.log.empty());
}

TEST(InstantSendPerform, DispatchesByNameOriginAndSelection) {
  // Spelled out by hand because request() has no place for the "application" member.
  json open_with = {{"action", builtin("Open with...")},
                    {"application", {{"location", "/apps/viewer.desktop"}}},
                    {"target", {{"type", "url"}, {"data", "https://a.example/"}}}};
  json open_files = open_with;
  // The number among the paths is dropped and its neighbours are still opened, as the expected log
  // for "open with on files" shows.
  open_files["target"] = file_target({"/tmp/a", 7, "/tmp/b"});
  json copy_to = builtin("Copy to...");
  // "Copy to..." is accepted from a foreign origin too. Its case below expects "hide", where a
  // refused action would leave the log empty.
  copy_to["origin"] = "elsewhere";
  // An empty expected log means the action was not taken and the launcher stays shown; {"hide"}
  // alone means it was taken but had nothing to act on, such as no destination, no application or
  // no URL. For "Copy file path to clipboard" a first member that is not a string copies an empty
  // text, while an empty list copies nothing at all.
  const std::vector<std::tuple<std::string, json, std::vector<std::string>>> cases = {
      {"web search",
       request(builtin("Search the web"), text_target("two words")),
       {"open https://search.example/?q=two words", "hide"}},
      {"web search not built-in", request({{"name", "Search the web"}}, text_target("x")), {}},
      {"clean URL",
       request(builtin("Copy clean URL"), text_target("https://a.example/p?q#f")),
       {"copy https://a.example/p", "hide"}},
      {"clean URL of a non-URL", request(builtin("Copy clean URL"), text_target("no url here")), {"hide"}},
      {"move of text", request(builtin("Move to..."), text_target("/tmp/a")), {}},
      {"copy without a destination", request(copy_to, file_target({"/tmp/a"})), {"hide"}},
      {"file path of three",
       request(builtin("Copy file path to clipboard"), file_target({"/a", "/b", "/c"})),
       {"copy /a", "hide"}},
      {"file path, first not a string",
       request(builtin("Copy file path to clipboard"), file_target({1, "/b"})),
       {"copy ", "hide"}},
      {"file path of none", request(builtin("Copy file path to clipboard"), file_target(json::array())), {"hide"}},
      {"file path of text", request(builtin("Copy file path to clipboard"), text_target("/a")), {}},
      {"open with on a URL", open_with, {"open-with /apps/viewer.desktop https://a.example/", "hide"}},
      {"open with on files", open_files, {"open-with /apps/viewer.desktop /tmp/a /tmp/b", "hide"}},
      {"open with, no application", request(builtin("Open with..."), text_target("x")), {"hide"}},
      {"create superlink", request(builtin("Create Superlink"), text_target("https://a.example/")), {}},
      {"unknown name", request(builtin("Fly away"), text_target("x")), {}},
  };
  for (const auto& [label, data, log] : cases) {
    // A fresh recorder for each case, since the log would otherwise carry over the entries of the
    // case before.
    RecordedEffects recorded;
    perform_instant_send_action(data, recorded.effects());
    EXPECT_EQ(recorded.log, log) << label;
  }
}

TEST(InstantSendPerform, ReportsAMissingActionOrTarget) {
  // An empty object lacks both members yet prints only the action line, so the action is looked at
  // first. An action given as a plain string counts as absent. The last case shows that a
  // successful clean also prints its result, here with the host already in lower case.
  const std::vector<std::pair<json, std::string>> cases = {
      {json::object(), "<<<<<<<<<<<<<< No ACTION >>>>>>>>>>>>>>\n"},
      {{{"action", "Trim text"}, {"target", text_target("x")}}, "<<<<<<<<<<<<<< No ACTION >>>>>>>>>>>>>>\n"},
      {{{"action", builtin("Trim text")}}, "<<<<<<<<<<<<<< No TARGET >>>>>>>>>>>>>>\n"},
      {"a string", "<<<<<<<<<<<<<< No ACTION >>>>>>>>>>>>>>\n"},
      {request(builtin("Copy clean URL"), text_target("http://A.example/?x")),
       "CLEAN URL Copied: -> http://a.example/\n"},
  };
  for (const auto& [data, printed] : cases) {
    RecordedEffects recorded;
    perform_instant_send_action(data, recorded.effects());
    EXPECT_EQ(recorded.out.str(), printed) << data.dump();
  }
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// proves that the file exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The action is taken by value, so the caller's object is left without the location.
json with_location(json action, const fs::path& folder) {
  action["newLocation"] = folder.string();
  return action;
}

TEST(InstantSendFiles, MovesAndCopiesWithoutReplacingAnything) {
  TempTree tree;
  const auto a = tree.file("src/a.txt", "A");
  const auto b = tree.file("src/b.txt", "B");
  const auto sub = tree.dir("src/sub");
  const auto taken = tree.file("dest/b.txt", "already here");
  const auto dest = tree / "dest";
  ::chmod(a.c_str(), 0640);

  RecordedEffects copied;
  // One request mixes a good file with three that fail for different reasons: a taken name, a
  // folder and a missing source. The three error lines in the order of the list show that each
  // failure lets the next path be tried.
  perform_instant_send_action(
      request(with_location(builtin("Copy to..."), dest),
              file_target({a.string(), b.string(), sub.string(), (tree / "src/gone").string()})),
      copied.effects());
  EXPECT_EQ(read_file(dest / "a.txt"), "A");
  // The mode was set to 0640 beforehand because a new file under the common umask of 022 would get
  // 0644; a copy that ignored the source's mode would then show here.
  EXPECT_EQ(fs::status(dest / "a.txt").permissions(), fs::status(a).permissions());
  EXPECT_EQ(fs::last_write_time(dest / "a.txt"), fs::last_write_time(a));
  EXPECT_EQ(read_file(taken), "already here");
  EXPECT_FALSE(fs::exists(dest / "sub"));
  EXPECT_EQ(copied.err.str(),
            "instant send, clean URL: false\n"
            "COPY_FILE_ERR: File exists\nCOPY_FILE_ERR: Is a directory\nCOPY_FILE_ERR: No such file or directory\n");
  // The launcher hides once per action, not once per file, even though three of the four paths
  // failed.
  EXPECT_EQ(copied.log, std::vector<std::string>{"hide"});

  // The copy made above would otherwise block the move of a.txt, as moves never replace an
  // existing entry.
  fs::remove(dest / "a.txt");
  RecordedEffects moved;
  // The blocked file comes first so that the later moves prove the loop goes on. The folder is
  // passed with a trailing slash: the part after its last slash is empty, yet it must still arrive
  // as dest/sub.
  perform_instant_send_action(
      request(with_location(builtin("Move to..."), dest), file_target({b.string(), a.string(), sub.string() + "/"})),
      moved.effects());
  EXPECT_EQ(read_file(taken), "already here");
  // A refused move must leave the source where it was, or the file would be lost.
  EXPECT_TRUE(fs::exists(b));
  EXPECT_EQ(read_file(dest / "a.txt"), "A");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::is_directory(dest / "sub"));
  EXPECT_EQ(moved.err.str(), "instant send, clean URL: false\nMOVE_FILE_ERR: File exists\n");
}

TEST(InstantSendFiles, DeletesFilesButNotFolders) {
  TempTree tree;
  const auto a = tree.file("a.txt", "A");
  const auto folder = tree.dir("folder");
  const auto b = tree.file("b.txt", "B");
  RecordedEffects recorded;
  // The folder stands between the two files, so the removal of b.txt shows that its failure did
  // not end the loop.
  perform_instant_send_action(
      request(builtin("Permanently delete file"), file_target({a.string(), folder.string(), b.string()})),
      recorded.effects());
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_EQ(recorded.err.str(), "instant send, clean URL: false\nDELETE_FILE_ERR: Is a directory\n");
  EXPECT_EQ(recorded.log, std::vector<std::string>{"hide"});
}

// GLib reads HOME and XDG_DATA_HOME once per process; every test runs in a
// process of its own, so setting them first points the Trash at the tree.
TEST(InstantSendFiles, TrashKeepsTheFileAndItsRecordInTheTrash) {
  TempTree tree;
  const auto data_home = tree.dir("data");
  // Both variables must be set before the first GIO call. With HOME at the root of the tree, the
  // files to be trashed lie beneath the home folder, and XDG_DATA_HOME decides where the Trash
  // itself is created.
  ScopedEnv home("HOME", tree.root().c_str());
  ScopedEnv xdg("XDG_DATA_HOME", data_home.c_str());
  const auto a = tree.file("work/a.txt", "A");
  const auto folder = tree.dir("work/folder");
  RecordedEffects recorded;
  // The missing path sits in the middle; the folder after it must still reach the Trash.
  perform_instant_send_action(
      request(builtin("Move to Trash"), file_target({a.string(), (tree / "work/missing").string(), folder.string()})),
      recorded.effects());
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(read_file(data_home / "Trash/files/a.txt"), "A");
  EXPECT_TRUE(fs::is_directory(data_home / "Trash/files/folder"));
  // The Trash keeps a record beside each entry, named after it with ".trashinfo" added. Its Path
  // line holds the original location, which is what a file manager needs to restore the file.
  const std::string info = read_file(data_home / "Trash/info/a.txt.trashinfo");
  EXPECT_NE(info.find("Path=" + a.string()), std::string::npos) << info;
  // Trashing reports failures under the same prefix as deleting. Only the prefix is compared, so
  // the wording of the error itself is left open.
  EXPECT_NE(recorded.err.str().find("DELETE_FILE_ERR: "), std::string::npos);
  EXPECT_EQ(recorded.log, std::vector<std::string>{"hide"});
}

// The file manager's choice shows each file in the file manager (a stand-in
// on a bus of the test's own).
TEST(InstantSendOpenWith, TheFileManagersChoiceShowsEachFileInIt) {
  // The bus comes first because the fake file manager needs it to claim its name, and later
  // declarations are destroyed before it.
  platform::testing_support::PrivateSessionBus bus;
  ASSERT_EQ(bus.error(), "");
  platform::testing_support::FakeFileManager manager;
  ASSERT_TRUE(manager.owns_name());
  const InstantSendEffects effects = desktop_instant_send_effects([] {});
  RecordedEffects recorded;
  auto fake = recorded.effects();
  // Only this function is the desktop's. Hiding the launcher, which also happens here, still goes
  // to the recorder.
  fake.open_paths_with = effects.open_paths_with;
  perform_instant_send_action({{"action", builtin("Open with...")},
                               {"application", {{"location", std::string(kFileManagerChoice)}}},
                               {"target", file_target({"/home/me/a b.txt", "/home/me/c.txt"})}},
                              fake);
  // Each path becomes a call of its own rather than one call with both, and is sent as a file URI,
  // which turns the space in "a b.txt" into "%20".
  EXPECT_EQ(manager.calls(),
            (std::vector<std::string>{"ShowItems file:///home/me/a%20b.txt", "ShowItems file:///home/me/c.txt"}));
}

// The real GIO launch: a desktop entry whose program writes its arguments
// to a file, renamed into place once whole.
TEST(InstantSendOpenWith, StartsTheDesktopEntryWithTheFilesOrTheAddress) {
  TempTree tree;
  // The first argument is the log path that `entry` writes into the Exec line; after the shift
  // only the expansion of the field code is left, printed one argument per line. The rename
  // matters because the test polls for the final name and must not read a half-written file.
  const auto script = tree.file(
      "logargs.sh", "#!/bin/sh\nout=\"$1\"; shift\nprintf '%s\\n' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
  // The Exec line starts the script directly, so it needs the execute permission.
  fs::permissions(script, fs::perms::owner_all);
  auto entry = [&](const std::string& name, const char* code) {
    return tree.file(name + ".desktop", "[Desktop Entry]\nType=Application\nName=Logger\nExec=" + script.string() +
                                            " " + (tree / (name + ".log")).string() + " " + code + "\n");
  };
  // %F expands to all files as separate arguments, and %U to addresses, so the two entries cover
  // the path and the text form of the action.
  const auto files_entry = entry("files", "%F");
  const auto address_entry = entry("address", "%U");
  // The space in the name would split the argument in two if the path ever passed through a shell
  // line.
  const auto one = tree.file("my file.txt");
  const auto two = tree.file("two.txt");

  const InstantSendEffects effects = desktop_instant_send_effects([] {});
  RecordedEffects recorded;
  auto fake = recorded.effects();
  fake.open_paths_with = effects.open_paths_with;
  fake.open_text_with = effects.open_text_with;
  json files = {{"action", builtin("Open with...")},
                {"application", {{"location", files_entry.string()}}},
                {"target", file_target({one.string(), two.string()})}};
  json address = {{"action", builtin("Open with...")},
                  {"application", {{"location", address_entry.string()}}},
                  {"target", {{"type", "url"}, {"data", "https://a.example/x?y=1"}}}};
  perform_instant_send_action(files, fake);
  perform_instant_send_action(address, fake);

  // The launch does not wait for the program to finish, so the log is polled every 20 ms for up to
  // 10 seconds. After a timeout read_file yields an empty string and the comparison fails instead
  // of the test hanging.
  auto wait_for = [](const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return read_file(path);
  };
  // Both paths in one log mean a single start with two arguments; separate starts would each
  // replace the log and leave one line.
  EXPECT_EQ(wait_for(tree / "files.log"), one.string() + "\n" + two.string() + "\n");
  EXPECT_EQ(wait_for(tree / "address.log"), "https://a.example/x?y=1\n");
}

class InstantSendListsTest : public items::test_support::ItemIndexTest {};

TEST_F(InstantSendListsTest, FoldersAndApplicationsComeFromTheItemIndex) {
  items::ItemIndexCells cells;
  // The lists are made before anything is published and used again afterwards, so they have to
  // consult the cells at each call instead of keeping a snapshot.
  const auto lists = item_index_lists(cells);
  std::ostringstream err;
  // An index that is not yet published gives empty lists, not a failed reply.
  EXPECT_EQ(get_folders_reply(lists, err), "[]");
  EXPECT_EQ(load_instant_send_actions_reply("TEXT", lists),
            (json{{"success", true}, {"actions", json::array()}, {"applications", json::array()}}));

  publish(cells);
  const auto& f = *cells.search_fields();
  using items::test_support::item_doc;
  // The kind decides where a document goes: the two "dir" items are folders, the "Application" is
  // an application, and the "File" must appear in neither reply.
  add_and_commit(
      cells,
      {
          item_doc(
              {{f.name, std::string("Alpha")}, {f.kind, std::string("dir")}, {f.path, std::string("/home/u/Alpha")}}),
          item_doc({{f.name, std::string("notes.txt")}, {f.kind, std::string("File")}}),
          item_doc(
              {{f.name, std::string("Beta")}, {f.kind, std::string("dir")}, {f.location, std::string("/home/u/Beta")}}),
          item_doc({{f.name, std::string("Viewer")},
                    {f.kind, std::string("Application")},
                    {f.location, std::string("/apps/viewer.desktop")}}),
      });
  // The folder reply keeps each field as an array of values, and only the fields the document has:
  // Alpha carries a path, Beta a location. The application records below hold plain strings
  // instead.
  EXPECT_EQ(get_folders_reply(lists, err), R"([{"kind":["dir"],"name":["Alpha"],"path":["/home/u/Alpha"]},)"
                                           R"({"kind":["dir"],"location":["/home/u/Beta"],"name":["Beta"]}])");
  // The unknown kind empties only the actions; the applications do not depend on it.
  const json reply = load_instant_send_actions_reply("TEXT", lists);
  EXPECT_EQ(reply["actions"], json::array());
  EXPECT_EQ(reply["applications"],
            json::parse(R"([{"kind":"Application","location":"/apps/viewer.desktop","name":"Viewer"}])"));
}

TEST(InstantSendCommands, AnswerThroughTheDispatcher) {
  commands::CommandRegistry registry;
  // Sends one command through the registry, blocks until it is answered and returns the success
  // flag with the reply text, so both can be compared at once.
  auto call = [&](const std::string& name, json args) {
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(registry.dispatch(commands::testing::make_request(name, std::move(args), answer)));
    EXPECT_TRUE(answer->wait());
    return std::make_pair(answer->ok, answer->text);
  };
  EXPECT_FALSE(registry.bound("get_folders"));

  RecordedEffects recorded;
  InstantSendLists lists{
      .applications =
          [] {
            return std::vector<json>{{{"name", "Viewer"}}};
          },
      .folders = []() -> sorvane::Result<std::string> { return sorvane::err("index closed"); },
  };
  bind_builtin_instant_send_commands(registry, lists, recorded.effects());
  for (const char* name : {"get_folders", "load_instant_send_actions", "perform_instant_send_action"}) {
    EXPECT_TRUE(registry.bound(name)) << name;
  }

  // The failure does not reach the caller: the command succeeds with an empty list, and the reason
  // goes to the error stream alone.
  EXPECT_EQ(call("get_folders", json::object()), std::make_pair(true, std::string("[]")));
  EXPECT_EQ(recorded.err.str(), "GET_ALL_FOLDERS_ERR: index closed\n");
  auto [ok, text] = call("load_instant_send_actions", {{"actionType", "url"}});
  ASSERT_TRUE(ok);
  const json reply = json::parse(text);
  EXPECT_EQ(reply["success"], true);
  // The "url" kind covers ids 68 to 72, five records.
  EXPECT_EQ(reply["actions"].size(), 5u);
  EXPECT_EQ(reply["applications"], json::parse(R"([{"name":"Viewer"}])"));
  // A kind of the wrong JSON type fails the command, whereas an unknown string would merely give
  // no actions.
  EXPECT_EQ(call("load_instant_send_actions", {{"actionType", 3}}).first, false);

  json transform = builtin("Title Case");
  transform["textTransform"] = true;
  // The request travels inside "data", and a successful action answers with JSON null.
  EXPECT_EQ(call("perform_instant_send_action", {{"data", request(transform, text_target("a b"))}}),
            std::make_pair(true, std::string("null")));
  EXPECT_EQ(recorded.log, (std::vector<std::string>{"copy A B", "paste", "hide"}));
}

}  // namespace
}  // namespace custom_commands
