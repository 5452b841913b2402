/*
 * Checks URL parsing, link detection, origin extraction and domain exclusion against tables of
 * inputs and expected results. The parser tables go through expect_parses, which compares the
 * serialised URL and then parses that output again, so a row guards both directions. The link,
 * origin and exclusion tables have loops of their own. No state passes from one test to another.
 */
#include "clipboard/url.h"

#include <gtest/gtest.h>

#include "application_settings/application_settings.h"

namespace clipboard {
namespace {

struct ParseCase {
  const char* input;
  const char* expected;  // the serialisation; nullptr: not a URL
};

// A null `expected` asks for a parse failure; any other value is compared byte for byte with
// serialize(). No ASSERT is used, so a failing row does not stop the loop and one run reports them
// all.
void expect_parses(const std::vector<ParseCase>& cases) {
  for (const auto& c : cases) {
    auto url = parse_url(c.input);
    if (c.expected == nullptr) {
      // The streamed part runs only when the expectation fails, which is when `url` holds a value,
      // so an empty optional is not dereferenced here.
      EXPECT_FALSE(url.has_value()) << c.input << " gave " << url->serialize();
    } else if (!url) {
      ADD_FAILURE() << c.input << " did not parse";
    } else {
      EXPECT_EQ(url->serialize(), c.expected) << c.input;
      // What the serialiser writes reads back as the same URL.
      auto again = parse_url(url->serialize());
      EXPECT_TRUE(again && again->serialize() == url->serialize()) << c.input << " read back differently";
    }
  }
}

TEST(ParseUrl, SchemesHostsAndPorts) {
  expect_parses({
      {"HTTP://Example.COM/a", "http://example.com/a"},
      {"https://example.com", "https://example.com/"},
      {"http:example.com", "http://example.com/"},
      {"http:\\\\a\\b\\c", "http://a/b/c"},
      {"http:////a/b", "http://a/b"},
      {"  http://a/\n", "http://a/"},
      {"ht\ttp://a/b\nc\r", "http://a/bc"},
      // Default ports go, whatever their spelling; others stay.
      {"http://h:80/", "http://h/"},
      {"http://h:0080/", "http://h/"},
      {"https://h:443", "https://h/"},
      {"ws://h:80/", "ws://h/"},
      {"wss://h:443/", "wss://h/"},
      {"ftp://h:21/", "ftp://h/"},
      {"https://h:80/", "https://h:80/"},
      {"http://h:8080/", "http://h:8080/"},
      {"http://h:/", "http://h/"},
      {"http://h:65535", "http://h:65535/"},
      {"foo://h:80/", "foo://h:80/"},
      // Non-special schemes: opaque hosts keep their case, paths may be opaque.
      {"foo://Host/a", "foo://Host/a"},
      {"foo://h", "foo://h"},
      {"foo://", "foo://"},
      {"foo:/a/../b", "foo:/b"},
      {"mailto:A@B.com", "mailto:A@B.com"},
      {"data:text/plain,a b", "data:text/plain,a b"},
      {"web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/"},
      {"foo://a%zz/", "foo://a%zz/"},
      // Files: the host is empty or a domain, never localhost.
      {"file:///tmp/a b", "file:///tmp/a%20b"},
      {"file:/x", "file:///x"},
      {"file:x", "file:///x"},
      {"file://localhost/etc", "file:///etc"},
      {"file://Server/share", "file://server/share"},
      {"file:///C|/x", "file:///C:/x"},
      {"file://C:/x", "file:///C:/x"},
      {"file:///C:/../..", "file:///C:/"},
  });
}

TEST(ParseUrl, DomainsAndIpAddresses) {
  expect_parses({
      {"http://Bücher.example/", "http://xn--bcher-kva.example/"},
      {"http://xn--bcher-kva.example/", "http://xn--bcher-kva.example/"},
      {"http://\xEF\xBC\xA5\xEF\xBC\xB8.com/", "http://ex.com/"},  // full-width letters
      {"http://ex%41mple.com/", "http://example.com/"},
      {"http://example.com./", "http://example.com./"},
      // IPv4: decimal, octal, hexadecimal, short forms.
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://0177.0.0.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://127.1/", "http://127.0.0.1/"},
      {"http://1.2.3.4./", "http://1.2.3.4/"},
      {"http://0x/", "http://0.0.0.0/"},
      {"http://1.2.3.4.example/", "http://1.2.3.4.example/"},
      // IPv6: the first longest run of zeros is compressed, hex in lower case.
      {"http://[0:0::1]/", "http://[::1]/"},
      {"http://[::1]:8080/", "http://[::1]:8080/"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"http://[1:0:0:2::3:0]/", "http://[1::2:0:0:3:0]/"},
      {"http://[1:0:1:0:1:0:1:0]/", "http://[1:0:1:0:1:0:1:0]/"},
      {"http://[1::]/", "http://[1::]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"foo://[::1]/", "foo://[::1]/"},
  });
}

// Dot segments are resolved from left to right: /b/c/./../d/%2e%2E/e goes through /b/c, /b, /b/d
// and /b to /b/e. A final "." or ".." leaves an empty last segment, hence the trailing slash, and
// dots after "?" are left alone. The single quote is encoded in the query of a special scheme but
// not in that of foo. The last "@" ends the user info and its first ":" starts the password.
TEST(ParseUrl, PathsQueriesFragmentsAndUserInfo) {
  expect_parses({
      {"http://a/b/c/./../d/%2e%2E/e", "http://a/b/e"},
      {"http://a/b/..", "http://a/"},
      {"http://a/..", "http://a/"},
      {"http://a/b/.", "http://a/b/"},
      {"http://a/b/.%2E/c", "http://a/c"},
      {"http://a/b?x/../y", "http://a/b?x/../y"},
      {"http://h/\xC3\xBC{}^`\"", "http://h/%C3%BC%7B%7D%5E%60%22"},
      {"http://h/%41%zz", "http://h/%41%zz"},
      {"http://h/p?a b'c<#d e`<", "http://h/p?a%20b%27c%3C#d%20e%60%3C"},
      {"foo://h/?'", "foo://h/?'"},
      {"http://h/?#", "http://h/?#"},
      {"http://user:pa ss@h/", "http://user:pa%20ss@h/"},
      {"http://user@h/", "http://user@h/"},
      {"http://:pw@h/", "http://:pw@h/"},
      {"http://user:@h/", "http://user@h/"},
      {"http://a@b@h/", "http://a%40b@h/"},
      {"http://a:b:c@h/", "http://a:b%3Ac@h/"},
  });
}

// Several rows sit just past a limit: port 65536 needs 17 bits, 4294967296 is 2^32, 256 exceeds a
// byte, and 09 is read as octal, where 9 is no digit. Hosts are judged after percent-decoding, so
// a%2Fb holds a slash. An embedded IPv4 address takes two of the eight IPv6 pieces, so seven
// pieces before it are too many. The joiner literal is split because "b" would otherwise extend
// the hexadecimal escape.
TEST(ParseUrl, Failures) {
  expect_parses({
      {"", nullptr},
      {"example.com", nullptr},
      {"//example.com/a", nullptr},
      {"/a/b", nullptr},
      {"1http://a/", nullptr},
      {"http://", nullptr},
      {"http:///", nullptr},
      {"http://user@/", nullptr},
      {"http://@/x", nullptr},
      {"http://:80/", nullptr},
      {"http://h:65536/", nullptr},
      {"http://h:8a/", nullptr},
      {"http://a b/", nullptr},
      {"http://a<b/", nullptr},
      {"http://a%2Fb/", nullptr},
      {"http://a%00b/", nullptr},
      {"http://%ff/", nullptr},
      {"http://\xEF\xBF\xBD/", nullptr},
      {"http://a\xE2\x80\x8D"
       "b/",
       nullptr},  // a joiner outside its context
      {"http://256.0.0.1/", nullptr},
      {"http://1.2.3.4.5/", nullptr},
      {"http://09.0.0.1/", nullptr},
      {"http://4294967296/", nullptr},
      {"http://[::1/", nullptr},
      {"http://[1::2::3]/", nullptr},
      {"http://[12345::]/", nullptr},
      {"http://[1:2:3:4:5:6:7:8:9]/", nullptr},
      {"http://[1:2:3:4:5:6:7]/", nullptr},
      {"http://[::1.2.3]/", nullptr},
      {"http://[::01.2.3.4]/", nullptr},
      {"http://[1:2:3:4:5:6:7:1.2.3.4]/", nullptr},
      {"foo://a b/", nullptr},
      {"file://h:80/", nullptr},
  });
}

// The expected values are normalised parts, not slices of the input: scheme and host are
// lower-cased and the "." segment is gone. Port 8443 is reported because it differs from the https
// default, 443.
TEST(ParseUrl, AccessorsGiveTheSerialisedParts) {
  auto full = parse_url("HTTPS://u:p@Example.com:8443/a/./b?q=1#f");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->scheme(), "https");
  EXPECT_EQ(full->username(), "u");
  EXPECT_EQ(full->password(), "p");
  EXPECT_EQ(full->host(), "example.com");
  EXPECT_EQ(full->port(), 8443);
  EXPECT_EQ(full->path(), "/a/b");
  EXPECT_EQ(full->query(), "q=1");
  EXPECT_EQ(full->fragment(), "f");
  EXPECT_TRUE(full->is_special());
  EXPECT_FALSE(full->has_opaque_path());

  auto mail = parse_url("mailto:a@b.com");
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->host(), std::nullopt);
  EXPECT_TRUE(mail->has_opaque_path());
  EXPECT_EQ(mail->path(), "a@b.com");
  EXPECT_EQ(mail->query(), std::nullopt);
  EXPECT_EQ(mail->fragment(), std::nullopt);
  EXPECT_FALSE(mail->is_special());

  auto file = parse_url("file:///etc/hosts");
  ASSERT_TRUE(file);
  // An empty host is still a value, unlike the mailto case above, where the optional itself is
  // empty.
  EXPECT_EQ(file->host(), "");
  EXPECT_EQ(file->port(), std::nullopt);
}

// A space rules a text out even after a known beginning. Without such a beginning the last piece
// decides: "def" has 3 bytes and passes, while "defg" has 4 and "c" has 1, so both fail.
TEST(IsLinkText, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"abc.de", true},
      {"a.b.cd", true},
      {"abc.def", true},
      {"example.co.uk", true},
      {"AB-1.CD", true},
      {"abc.defg", false},
      {"a.b.c", false},
      {"abc", false},
      {"ab", false},
      {"a", false},
      {"", false},
      {" ", false},
      {"abc.de ", false},
      {" abc.de", false},
      {"a..cd", false},
      {".cd", false},
      {"a_b.cd", false},
      {"ex.com/a", false},
      {"b\xC3\xBC"
       "c.de",
       false},
      // A known beginning is enough, whatever follows.
      {"https://a", true},
      {"http://", true},
      {"www.", true},
      {"www.x", true},
      {"localhost:3000", true},
      {"localhost:", true},
      {"localhost", false},
      {"http://a b", false},
      {"ftp://a.bc", false},
  };
  // The quotes in the message make empty and space-padded texts visible.
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_link_text(text), expected) << '"' << text << '"';
}

TEST(DomainFromUrl, Table) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://Example.com/a?b#c", "https://example.com"},
      {"http://localhost:3000/x", "http://localhost:3000"},
      {"http://h:80/", "http://h"},
      {"https://h:443", "https://h"},
      {"https://h:80", "https://h:80"},
      {"http://[0:0::1]/", "http://[::1]"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"https://user:pw@h/p", "https://h"},
      {"http://0x7f.1/", "http://127.0.0.1"},
      {"file:///etc/hosts", std::nullopt},
      {"mailto:a@b.com", std::nullopt},
      {"not a url", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(domain_from_url(url), expected) << url;
}

TEST(IsDomainExcluded, Table) {
  struct Case {
    std::vector<std::string> targets;
    bool allow_list;
    std::optional<std::string> domain;
    bool excluded;
  };
  const std::vector<std::string> www = {"www.example.com"};
  // With no targets the block list drops nothing, while the allow list drops a copy that has a
  // domain. Subdomains match at a dot: a.b.example.com is one, but notexample.com merely ends in
  // the same letters.
  const Case cases[] = {
      {www, false, std::nullopt, false},
      {www, true, std::nullopt, false},
      {{}, false, "https://example.com", false},
      {{}, true, "https://example.com", true},
      // A "www." target matches the bare name, its www. form and subdomains.
      {www, false, "https://example.com", true},
      {www, false, "https://www.example.com", true},
      {www, false, "https://a.b.example.com", true},
      {www, false, "https://example.com//", true},
      {www, false, "https://notexample.com", false},
      {www, false, "https://example.com.evil", false},
      {{"Example.com"}, false, "https://example.com", false},
      // A port is part of the name.
      {{"localhost"}, false, "http://localhost:3000", false},
      {{"localhost:3000"}, false, "http://localhost:3000", true},
      // The first of several targets that matches decides.
      {{"other.org", "example.com"}, false, "https://example.com", true},
      {{"other.org", "example.com"}, true, "https://example.com", false},
      {{"other.org"}, true, "https://example.com", true},
  };
  for (const auto& c : cases) {
    // Fresh settings for each row keep one row's targets from reaching the next.
    application_settings::ApplicationSettings settings;
    settings.clipboardHistoryDomainTargets = c.targets;
    settings.clipboardHistoryDomainTargetsWhitelistMode = c.allow_list;
    EXPECT_EQ(is_domain_excluded(c.domain, settings), c.excluded)
        << c.domain.value_or("(none)") << (c.allow_list ? " allow-list" : " block-list");
  }
}

}  // namespace
}  // namespace clipboard
