/*
 * Gives superlink tests a fixture whose SetUp fills one SuperlinkContext with pointers to
 * databases and callbacks that the fixture owns or inherits. Code under test that is handed this
 * context works in the test's folder, with a clock that stands still. A test first stages favicon
 * answers as server routes, then runs its call and checks rows, documents and files through the
 * reading helpers.
 */
#pragma once
// For the superlink tests: a vantrel.db and a realm database in the test's
// folder, a real item index, an application-data folder of the test's own
// and a favicon service on 127.0.0.1 for the real curl.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "items/startup_items_test_support.h"
#include "mdb/test_support.h"
#include "realms/realm_membership_test_support.h"
#include "realms/superlink_icons.h"
#include "runtime/local_http_server_test_support.h"
#include "runtime/percent_encoding.h"

namespace realms::test_support {

using Server = runtime::testing::LocalHttpServer;

inline const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "png bytes";
inline const std::string kJpeg = "\xFF\xD8\xFF\xE0 jpeg bytes";
// The explicit length is needed because the text holds NUL bytes: built from the bare literal, the
// string would end after five bytes instead of sixteen.
inline const std::string kWebp = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16);

class SuperlinkTest : public RealmMembershipTest {
 protected:
  void SetUp() override {
    RealmMembershipTest::SetUp();
    open_realm_db();
    items::test_support::open_main_db(tmpdir_ / "data", main_db);
    app_data = tmpdir_ / "app";
    std::filesystem::create_directories(app_data / ".app-icons");
    links.main_db = &main_db;
    links.cells = &cells;
    links.realms = &context;
    // Reads app_data at each call, so a test that changes the member after SetUp changes the
    // answer too.
    links.app_data = [this] { return sorvane::Result<std::filesystem::path>(app_data); };
    links.now_ms = [] { return std::int64_t{1'700'000'000'000}; };
    links.favicon.favicon_service = server.url("/");
    std::ostringstream* quiet = &log;
    links.favicon.err = quiet;
  }

  std::filesystem::path icons() const { return app_data / "superlink-icons"; }
  std::filesystem::path icon(const std::string& name) const { return icons() / name; }

  // The favicon service names `icon_path` of the server for the origin.
  void serve_favicon(const std::string& origin, const std::string& icon_path, const std::string& bytes) {
    serve_icon_address(origin, server.url(icon_path));
    // The type sent is image/png whatever the bytes are, so kJpeg or kWebp passed here arrives
    // under a PNG label.
    server.route(icon_path, Server::ok("image/png", bytes));
  }
  void serve_icon_address(const std::string& origin, const std::string& address) {
    // The body has the form {"icons":[{"url":"<address>"}]}, a list with a single icon.
    server.route("/allicons.json?url=" + runtime::percent_encode(origin),
                 Server::ok("application/json", nlohmann::json{{"icons", {{{"url", address}}}}}.dump()));
  }

  std::vector<std::string> db_rows(const std::string& sql) {
    auto db = main_db.get()->lock();
    return mdb::testing::rows_of(*db, sql);
  }
  void db_execute(const std::string& sql) { items::test_support::execute(main_db, sql); }
  nlohmann::json document(const std::string& id) { return items::test_support::stored(cells, id); }

  // A missing file reads as an empty string, so check existence separately where that matters.
  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::filesystem::path write_file(const std::string& name, const std::string& bytes) {
    const auto path = tmpdir_ / name;
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  mdb::ConnectionCell main_db;
  std::filesystem::path app_data;
  Server server;
  std::ostringstream log;
  SuperlinkContext links;
};

}  // namespace realms::test_support
