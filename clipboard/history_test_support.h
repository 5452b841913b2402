#pragma once
// For the clipboard history's tests and benchmarks: a keyed clipboard.db in
// a temporary folder (through the real initialiser and a fake key store),
// with its ".clipboard-images" and ".icons" folders, and a settings cell.
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "application_settings/application_settings.h"
#include "mdb/clipboard_db.h"
#include "mdb/test_support.h"
#include "platform/fake_key_store.h"

namespace clipboard::testing {

class TempHistory {
 public:
  TempHistory() {
    std::filesystem::create_directory(images_dir());
    std::filesystem::create_directory(icons_dir());
    platform::FakeKeyStore keys;
    mdb::testing::Output output;
    auto opened = mdb::init_clipboard_db(dir_.path(), keys, output.context());
    if (!opened) {
      ADD_FAILURE() << "clipboard.db: " << opened.error();
      return;
    }
    cell.set(std::make_shared<mdb::SharedConnection>(std::move(*opened)));
    // The two switches on, as the defaults have them.
    application_settings::ApplicationSettings record;
    record.faviconFetching = true;
    record.clipboardLinkPreviews = true;
    settings.set(std::move(record));
  }

  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path images_dir() const { return dir_.path() / ".clipboard-images"; }
  std::filesystem::path icons_dir() const { return dir_.path() / ".icons"; }

  // Every row of a query, "a|b|c" with NULL as "NULL".
  std::vector<std::string> rows(std::string_view sql) {
    auto db = cell.get()->lock();
    return mdb::testing::rows_of(*db, sql);
  }
  void execute(std::string_view sql) {
    auto db = cell.get()->lock();
    auto done = db->execute(sql);
    if (!done) ADD_FAILURE() << sql << ": " << done.error().message;
  }
  // Changes the stored settings.
  template <class Change>
  void change_settings(Change&& change) {
    auto guard = settings.write();
    change(**guard);
  }

  mdb::ConnectionCell cell;
  application_settings::SettingsCell settings;

 private:
  mdb::testing::TempDir dir_;
};

}  // namespace clipboard::testing
