#pragma once
// Absolute URLs as web browsers read them, and the URL tests of the
// clipboard history.
//
// parse_url follows the URL Standard's basic parser for an absolute URL (no
// base): the scheme is lower-cased; the special schemes (ftp, file, http,
// https, ws, wss) always have a host and a path of segments, drop their
// default port (21, 80, 443, 80, 443) and take "\" as "/"; the other schemes
// have an opaque host or none, and either a path of segments or an opaque
// one ("mailto:a@b"). Domains go through IDNA (UTS #46, non-transitional,
// as the standard sets it), so "Bücher.example" becomes
// "xn--bcher-kva.example"; a domain that ends in a number is an IPv4
// address ("0x7f.1" is 127.0.0.1); "[...]" is an IPv6 address, written back
// with its longest run of zeros compressed. Dot segments are resolved, and
// the parts are percent-encoded with the standard's sets. Leading and
// trailing C0 controls and spaces, and every tab and newline, are dropped
// first; bytes that are not UTF-8 count as U+FFFD.
//
// Each accessor gives its part as the serialiser writes it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace application_settings {
struct ApplicationSettings;
}

namespace clipboard {

class Url {
 public:
  // Lower case, without the ":".
  const std::string& scheme() const { return scheme_; }
  // Percent-encoded; empty when the URL carries none.
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // A lower-case ASCII domain, a dotted IPv4 address, a bracketed IPv6
  // address or an opaque host; "" is the empty host ("file:///x",
  // "foo://"); nothing when the URL has no host at all ("mailto:a@b").
  const std::optional<std::string>& host() const { return host_; }
  // Only a port that is not the scheme's default.
  std::optional<std::uint16_t> port() const { return port_; }
  // "/a/b" ("/" alone for a special URL without a path), or the opaque
  // path ("a@b" of "mailto:a@b"); possibly empty for a non-special URL.
  std::string path() const;
  bool has_opaque_path() const { return opaque_path_; }
  // Without the "?" and "#"; nothing when the URL has no "?" or "#".
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool is_special() const;

  // The whole URL written back.
  std::string serialize() const;

 private:
  friend class UrlParser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::vector<std::string> path_;  // one element when opaque
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Nothing when `input` is not an absolute URL.
std::optional<Url> parse_url(std::string_view input);

// Whether a copied text looks like a link: a text without spaces that
// begins with "http://", "https://", "www." or "localhost:", or a dotted
// name of letters, digits and hyphens (after an optional "http://",
// "https://" and "www.") whose last piece has 2 or 3 bytes ("abc.de", not
// "abc.defg" or "a.b.c").
bool is_link_text(std::string_view text);

// The origin of a page as the history stores it: scheme, "://", host and,
// when not the default, ":" and the port ("http://localhost:3000",
// "https://[::1]"). Nothing when the text is not a URL or has no host
// (mailto:, file:).
std::optional<std::string> domain_from_url(std::string_view url);

// Whether a copy from a page of `domain` stays out of the history under the
// settings clipboardHistoryDomainTargets and
// clipboardHistoryDomainTargetsWhitelistMode (taken from the caller's
// snapshot, so the filter never lets a copy through for want of a lock).
// A target matches the domain itself and its subdomains, a leading "www."
// ignored on both; the scheme and trailing "/" of the domain are ignored,
// its port is not; letter case counts. In allow-list mode a copy is kept
// only when a target matches; otherwise it is dropped when one does. A copy
// without a domain is never excluded.
bool is_domain_excluded(const std::optional<std::string>& domain,
                        const application_settings::ApplicationSettings& settings);

}  // namespace clipboard
