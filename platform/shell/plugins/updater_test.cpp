/*
 * Tests version ordering, minisign verification and the whole update path, the last against a
 * local server and a real tar archive in a temporary folder. The fixture lays out an old
 * installation, packs a new release and publishes the package; each test then publishes a manifest
 * and calls check(), whose result feeds download or download_and_install. Refusals during
 * installation are judged twice: by the returned error and by the contents of the install folder,
 * which must still be the old ones.
 */
#include "platform/shell/plugins/updater.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/shell/plugins/minisign.h"
#include "platform/shell/plugins/test_support.h"
#include "platform/shell/plugins/update_test_support.h"

namespace platform::shell::plugins {
namespace {

using testing::SigningKey;
using testing::TempFolder;
using testing::TinyServer;

// The numbers compare as numbers, so 0.10.0 beats 0.9.99 although "1" sorts before "9" as text. A
// pre-release ranks below its release, its numeric parts also compare as numbers (beta.2 before
// beta.11), a word ranks above a number (alpha after 1), and the build part does not count.
TEST(Updater, ComparesVersions) {
  struct Case {
    std::string a, b;
    int order;
  } cases[] = {
      {"0.9.43", "0.9.42", 1},
      {"0.9.42", "0.9.42", 0},
      {"0.9.41", "0.9.42", -1},
      {"0.10.0", "0.9.99", 1},
      {"v1.0.0", "1.0.0", 0},
      {"1.0.0-beta", "1.0.0", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-alpha", "1.0.0-1", 1},
      {"1.0.0+build7", "1.0.0", 0},
  };
  for (const auto& c : cases) {
    auto order = compare_versions(c.a, c.b);
    ASSERT_TRUE(order) << c.a << " " << c.b;
    EXPECT_EQ(*order, c.order) << c.a << " vs " << c.b;
  }
  // Only the first argument is malformed, so the error cannot come from the second.
  for (std::string bad : {"", "1.2", "1.2.3.4", "a.b.c", "1.2.3-", "1..3"}) {
    EXPECT_FALSE(compare_versions(bad, "1.0.0")) << bad;
  }
}

TEST(Minisign, VerifiesBothVariantsAndRefusesTampering) {
  SigningKey key, other;
  auto public_key = decode_minisign_public_key(key.config_pubkey());
  ASSERT_TRUE(public_key) << public_key.error();
  std::string data = "package bytes";
  // Success returns the signature's trusted comment rather than a plain yes, so its text can be
  // compared.
  EXPECT_EQ(*verify_minisign(*public_key, data, key.sign(data)), "timestamp:1\tfile:pkg");
  // Minisign has two forms, one signing the data itself and one signing its BLAKE2b hash; the
  // false argument asks for the other form than the line above.
  EXPECT_TRUE(verify_minisign(*public_key, data, key.sign(data, false)));

  auto sig = key.sign(data);
  auto forged_comment = sig;
  // The signature over the data stays valid here, so the refusal has to come from minisign's
  // second signature, which covers the trusted comment. Should the text be absent, find gives npos
  // and replace throws, so the case cannot run unforged.
  forged_comment.replace(forged_comment.find("file:pkg"), 8, "file:evil");
  struct Case {
    std::string name, data, signature;
  } refused[] = {
      {"changed data", "package bytez", sig},
      {"other key", data, other.sign(data)},
      {"forged trusted comment", data, forged_comment},
      {"not a signature", data, "garbage"},
  };
  for (const auto& c : refused) EXPECT_FALSE(verify_minisign(*public_key, c.data, c.signature)) << c.name;
  // The configured placeholder is no key at all.
  EXPECT_FALSE(decode_minisign_public_key(kDefaultUpdaterPubkey));
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install = folder.path() / "vantrel";
    std::filesystem::create_directories(install);
    testing::write_text(install / "vantrel", "old program");
    // This file exists in the old installation only, so its presence tells a kept folder from a
    // replaced one.
    testing::write_text(install / "old-only.txt", "old");
    auto release = folder.path() / "release";
    std::filesystem::create_directories(release / "resources");
    testing::write_text(release / "vantrel", "new program");
    testing::write_text(release / "resources" / "tray2.png", "png");
    // With -C and "." the archive holds the contents of the release folder and not the folder
    // itself, which is the layout the updater unpacks as the new install folder.
    auto packed = run_program(Command{
        .program = "tar", .args = {"-czf", (folder.path() / "pkg.tar.gz").string(), "-C", release.string(), "."}});
    // A fatal failure in SetUp keeps the test body from running, so no test works with a missing
    // package.
    ASSERT_TRUE(packed && packed->status.success());
    package = testing::read_text(folder.path() / "pkg.tar.gz");
    server.set("/pkg.tar.gz", {200, package, true});
  }

  // Takes the signature as the plain text of the file and encodes it here, as the manifest carries
  // it in Base64. A test may pass a signature that does not fit the package, or call this again to
  // publish another release.
  void serve_manifest(const std::string& version, const std::string& signature_file) {
    nlohmann::json manifest = {
        {"version", version},
        {"notes", "Fixes"},
        {"pub_date", "2026-12-01T00:00:00Z"},
        {"platforms",
         {{"linux-x86_64", {{"url", server.url("/pkg.tar.gz")}, {"signature", encode_base64(signature_file)}}}}}};
    // This is the endpoint of updater() after "{{arch}}" became "x86_64"; any other expansion
    // would miss the route.
    server.set("/v08/x86_64/latest.json", {200, manifest.dump(), true});
  }

  Updater updater() {
    auto built = Updater::build(UpdaterConfig{.endpoints = {server.url("/v08/{{arch}}/latest.json")},
                                              .pubkey = key.config_pubkey(),
                                              .current_version = "0.9.42",
                                              .install_dir = install});
    // ASSERT_TRUE returns without a value, so a method that returns an Updater has to use
    // EXPECT_TRUE.
    EXPECT_TRUE(built) << (built ? "" : built.error());
    return std::move(*built);
  }

  // Looks at a file the new release overwrites and at one it lacks, since a partial replacement
  // could spare either of them.
  bool unchanged() {
    return testing::read_text(install / "vantrel") == "old program" &&
           std::filesystem::exists(install / "old-only.txt");
  }

  TempFolder folder;
  std::filesystem::path install;
  std::string package;
  SigningKey key;
  TinyServer server{{}};
};

TEST_F(UpdaterTest, NewerSignedReleaseInstalls) {
  serve_manifest("0.9.43", key.sign(package));
  auto up = updater();
  auto update = up.check();
  ASSERT_TRUE(update) << update.error();
  // Two layers: the result says whether the check worked, the optional inside it whether there is
  // a newer release.
  ASSERT_TRUE(*update);
  EXPECT_EQ((*update)->version, "0.9.43");
  EXPECT_EQ((*update)->body, "Fixes");
  std::uint64_t total = 0;
  std::optional<std::uint64_t> announced;
  int finished = 0;
  auto installed = up.download_and_install(
      **update,
      [&](std::size_t chunk, std::optional<std::uint64_t> length) {
        total += chunk;
        announced = length;
      },
      [&] { ++finished; });
  ASSERT_TRUE(installed) << installed.error();
  // The chunk lengths must add up to the whole package, with no byte reported twice or left out.
  EXPECT_EQ(total, package.size());
  EXPECT_EQ(announced, package.size());
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(testing::read_text(install / "vantrel"), "new program");
  EXPECT_EQ(testing::read_text(install / "resources" / "tray2.png"), "png");
  // The new folder takes the old one's place and is not merged into it, so a file missing from the
  // package is gone.
  EXPECT_FALSE(std::filesystem::exists(install / "old-only.txt"));
  // Nothing is left beside the install folder but the folder itself.
  int beside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    // rfind with position 0 can match only at the start, which makes this a prefix test; "vantrel"
    // itself and "pkg.tar.gz" do not count.
    beside += entry.path().filename().string().rfind(".vantrel", 0) == 0;
  }
  EXPECT_EQ(beside, 0);
}

TEST_F(UpdaterTest, BadSignatureOrChangedPackageLeavesTheInstallation) {
  SigningKey other;
  std::string changed = package;
  // Flips one bit and keeps the length, so a comparison of sizes would not notice the change.
  changed[changed.size() / 2] ^= 0x20;
  struct Case {
    std::string name;
    std::string signature;
    std::string served;
  } cases[] = {
      {"signed by another key", other.sign(package), package},
      {"package changed after signing", key.sign(package), changed},
      {"signature of something else", key.sign("other bytes"), package},
  };
  for (const auto& c : cases) {
    serve_manifest("0.9.43", c.signature);
    server.set("/pkg.tar.gz", {200, c.served, true});
    auto up = updater();
    auto update = up.check();
    // The check still succeeds in these cases: it reads the manifest, and the signature is tested
    // only once the package has arrived.
    ASSERT_TRUE(update && *update) << c.name;
    auto installed = up.download_and_install(**update);
    ASSERT_FALSE(installed) << c.name;
    // The text shows that verification refused the package, and not a later step such as unpacking
    // a damaged archive.
    EXPECT_NE(installed.error().find("verification"), std::string::npos) << installed.error();
    EXPECT_TRUE(unchanged()) << c.name;
  }
}

TEST_F(UpdaterTest, OlderOrSameVersionIsUpToDate) {
  // The last one is a pre-release of the installed 0.9.42 and therefore older than it.
  for (std::string version : {"0.9.41", "0.9.42", "0.9.42-rc.1"}) {
    serve_manifest(version, key.sign(package));
    auto update = updater().check();
    ASSERT_TRUE(update) << update.error();
    EXPECT_FALSE(*update) << version;
  }
  // There is no manifest to parse in this answer; it must end as "no update" and not as an error.
  server.set("/v08/x86_64/latest.json", {204, "", true});
  auto none = updater().check();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(UpdaterTest, ProgressWithoutAnnouncedLength) {
  serve_manifest("1.0.0", key.sign(package));
  // The final false makes the server leave out the length, so the callback must get none with
  // every chunk while the download still succeeds.
  server.set("/pkg.tar.gz", {200, package, false});
  auto up = updater();
  auto update = up.check();
  ASSERT_TRUE(update && *update);
  std::vector<std::optional<std::uint64_t>> announced;
  auto downloaded =
      up.download(**update, [&](std::size_t, std::optional<std::uint64_t> length) { announced.push_back(length); });
  ASSERT_TRUE(downloaded) << downloaded.error();
  // Without this, the loop below would pass even if the callback had never run.
  ASSERT_FALSE(announced.empty());
  for (const auto& length : announced) EXPECT_FALSE(length);
}

TEST_F(UpdaterTest, FailuresAreReported) {
  struct Case {
    std::string name;
    TinyServer::Route manifest;
  } cases[] = {
      {"server error", {500, "oops", true}},
      {"not JSON", {200, "<html>", true}},
      {"no release for this machine", {200, R"({"version":"1.0.0","platforms":{"darwin-aarch64":{}}})", true}},
      {"invalid version", {200, R"({"version":"latest","platforms":{}})", true}},
  };
  for (const auto& c : cases) {
    server.set("/v08/x86_64/latest.json", c.manifest);
    // Tests the outer result: these are errors, unlike an empty optional, which would tell the
    // user that the program is current.
    EXPECT_FALSE(updater().check()) << c.name;
  }
  // The builder refuses what cannot work.
  EXPECT_FALSE(Updater::build(UpdaterConfig{.endpoints = {"https://example.com/latest.json"},
                                            .current_version = "0.9.42"}));  // placeholder key
  // The key is valid here, which leaves the plain http address of a host other than this machine
  // as the reason to refuse.
  EXPECT_FALSE(Updater::build(UpdaterConfig{
      .endpoints = {"http://example.com/latest.json"}, .pubkey = key.config_pubkey(), .current_version = "0.9.42"}));
  // A refused package address in a manifest.
  nlohmann::json manifest = {{"version", "1.0.0"},
                             {"platforms", {{"linux-x86_64", {{"url", "http://example.com/p"}, {"signature", "x"}}}}}};
  server.set("/v08/x86_64/latest.json", {200, manifest.dump(), true});
  // The version is newer and the platform matches, yet check() itself must fail, before a download
  // is tried.
  EXPECT_FALSE(updater().check());
}

}  // namespace
}  // namespace platform::shell::plugins
