/*
 * Compiles gitignore lines into token lists and matches relative paths against them byte by byte.
 * Gitignore::parse turns the markers of a line ("!" and the outer slashes) into flags and hands
 * the rest to compile, which calls read_class at each "[". matched walks the stored patterns from
 * last to first and runs match_from on the whole path or its last component;
 * matched_path_or_any_parents puts the parent folders to matched first. A glob that fails to
 * compile never becomes a pattern, so match_from sees complete token lists only. glob_matches runs
 * the same compiler and matcher for a single glob.
 */
#include "platform/gitignore.h"

#include <bitset>
#include <cctype>
#include <optional>
#include <utility>

namespace platform {

// One step of a compiled glob.
struct GlobToken {
  enum Kind { Byte, AnyByte, Star, AnyFolders, Everything, Class } kind = Byte;
  unsigned char byte = 0;
  std::bitset<256> set;  // Class: the bytes it accepts
};

// On an error the tokens read so far stay in the list, so test `error` before matching.
struct CompiledGlob {
  std::vector<GlobToken> tokens;
  std::string error;  // empty when the glob is valid
};

namespace {

using Compiled = CompiledGlob;
using Token = GlobToken;

// `known` tells an unknown name apart from a byte outside the class, as both return false. The
// byte is unsigned because the <cctype> functions are undefined for negative values other than
// EOF.
bool in_posix_class(std::string_view name, unsigned char c, bool& known) {
  known = true;
  if (name == "alnum") return std::isalnum(c);
  if (name == "alpha") return std::isalpha(c);
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return std::iscntrl(c);
  if (name == "digit") return std::isdigit(c);
  if (name == "graph") return std::isgraph(c);
  if (name == "lower") return std::islower(c);
  if (name == "print") return std::isprint(c);
  if (name == "punct") return std::ispunct(c);
  if (name == "space") return std::isspace(c);
  if (name == "upper") return std::isupper(c);
  if (name == "xdigit") return std::isxdigit(c);
  known = false;
  return false;
}

// Reads the class that starts after the "[" at `i`; leaves `i` after its
// closing "]". Its first member may be "]"; "\x" is the byte x; "a-z" a
// range unless the "-" is first or last; "[:name:]" a POSIX class.
std::optional<std::bitset<256>> read_class(std::string_view glob, std::size_t& i, std::string& error) {
  std::bitset<256> set;
  bool negated = false;
  if (i < glob.size() && (glob[i] == '!' || glob[i] == '^')) {
    negated = true;
    ++i;
  }
  // A leading "!" does not count as a member, so "[!]]" accepts every byte but "]" and "/".
  bool first = true;
  // The last single member, for ranges; -1 for none. (An optional here
  // made g++ warn of a maybe-uninitialised read once inlined into callers.)
  int previous = -1;
  while (true) {
    if (i >= glob.size()) {
      error = "unclosed character class";
      return std::nullopt;
    }
    unsigned char c = static_cast<unsigned char>(glob[i]);
    if (c == ']' && !first) {
      ++i;
      break;
    }
    first = false;
    if (c == '[' && i + 1 < glob.size() && glob[i + 1] == ':') {
      // Without a later ":]" the "[" falls through and becomes an ordinary member.
      const auto close = glob.find(":]", i + 2);
      if (close != std::string_view::npos) {
        const auto name = glob.substr(i + 2, close - i - 2);
        bool known = false;
        in_posix_class(name, 'a', known);
        if (!known) {
          error = "unknown character class [:" + std::string(name) + ":]";
          return std::nullopt;
        }
        for (int b = 0; b < 256; ++b) {
          if (in_posix_class(name, static_cast<unsigned char>(b), known)) set.set(b);
        }
        i = close + 2;
        // A POSIX class cannot start a range: in "[[:digit:]-z]" the "-" is a plain member.
        previous = -1;
        continue;
      }
    }
    if (c == '\\') {
      if (++i >= glob.size()) {
        error = "unclosed character class";
        return std::nullopt;
      }
      // The escaped byte goes on to the single-member case below, so "\]" does not close the class
      // and "\a" can still start a range.
      c = static_cast<unsigned char>(glob[i]);
    } else if (c == '-' && previous >= 0 && i + 1 < glob.size() && glob[i + 1] != ']') {
      unsigned char last = static_cast<unsigned char>(glob[++i]);
      if (last == '\\') {
        if (++i >= glob.size()) {
          error = "unclosed character class";
          return std::nullopt;
        }
        last = static_cast<unsigned char>(glob[i]);
      }
      // `b` is an int, so a range up to byte 255 ends instead of wrapping. A reversed range such
      // as "z-a" adds nothing beyond the "z" already set.
      for (int b = previous; b <= last; ++b) set.set(b);
      // A range's end cannot start another: "[a-c-e]" accepts a, b, c, "-" and e.
      previous = -1;
      ++i;
      continue;
    }
    set.set(c);
    previous = c;
    ++i;
  }
  if (negated) set.flip();
  // This must follow the flip, which would otherwise let "/" into a negated class.
  set.reset('/');
  return set;
}

Compiled compile(std::string_view glob) {
  Compiled out;
  std::size_t i = 0;
  while (i < glob.size()) {
    const char c = glob[i];
    Token token;
    if (c == '\\') {
      if (i + 1 >= glob.size()) {
        out.error = "trailing backslash";
        return out;
      }
      token.byte = static_cast<unsigned char>(glob[i + 1]);
      i += 2;
    } else if (c == '?') {
      token.kind = Token::AnyByte;
      ++i;
    } else if (c == '[') {
      ++i;
      auto set = read_class(glob, i, out.error);
      if (!set) return out;
      token.kind = Token::Class;
      token.set = *set;
    } else if (c == '*') {
      const std::size_t start = i;
      while (i < glob.size() && glob[i] == '*') ++i;
      const bool at_folder_start = start == 0 || glob[start - 1] == '/';
      if (i - start >= 2 && at_folder_start && i == glob.size()) {
        token.kind = Token::Everything;
      } else if (i - start >= 2 && at_folder_start && glob[i] == '/') {
        // glob[i] was in range in this test, since a run of stars reaching the end took the branch
        // above.
        token.kind = Token::AnyFolders;
        ++i;  // the "/" belongs to the folders it stands for
      } else {
        token.kind = Token::Star;
      }
    } else {
      token.byte = static_cast<unsigned char>(c);
      ++i;
    }
    out.tokens.push_back(std::move(token));
  }
  return out;
}

// Plain tokens advance in the loop; Star and AnyFolders try each possible end by recursing on the
// remaining tokens. For "a*b" on "axb", Star tries end 1, where "x" is not "b", then end 2, which
// matches.
bool match_from(const std::vector<Token>& tokens, std::size_t t, std::string_view text, std::size_t x) {
  for (; t < tokens.size(); ++t) {
    const Token& token = tokens[t];
    switch (token.kind) {
      case Token::Byte:
        if (x >= text.size() || static_cast<unsigned char>(text[x]) != token.byte) return false;
        ++x;
        break;
      case Token::AnyByte:
        if (x >= text.size() || text[x] == '/') return false;
        ++x;
        break;
      case Token::Class:
        if (x >= text.size() || !token.set.test(static_cast<unsigned char>(text[x]))) return false;
        ++x;
        break;
      case Token::Star:
        // Longest first is as good as shortest first here: every end up to
        // the next "/" is tried.
        for (std::size_t end = x;; ++end) {
          // Tried before the "/" test, so a star may match nothing or stop right at a slash.
          if (match_from(tokens, t + 1, text, end)) return true;
          if (end >= text.size() || text[end] == '/') return false;
        }
      case Token::AnyFolders:
        // No folder, or any number of whole "name/" steps.
        if (match_from(tokens, t + 1, text, x)) return true;
        for (std::size_t p = x; p < text.size(); ++p) {
          if (text[p] == '/' && match_from(tokens, t + 1, text, p + 1)) return true;
        }
        return false;
      case Token::Everything: return true;
    }
  }
  return x == text.size();
}

std::string_view last_component(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool glob_matches(std::string_view glob, std::string_view text) {
  auto compiled = compile(glob);
  // The error test comes first: "ab\" leaves the tokens "a" and "b", which would match "ab".
  return compiled.error.empty() && match_from(compiled.tokens, 0, text, 0);
}

Gitignore Gitignore::parse(std::string_view text) {
  Gitignore rules;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t number = 0;
  while (!text.empty()) {
    // Counted before blank lines and comments are skipped, so errors carry the file's own line
    // numbers.
    ++number;
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view original = line;
    while (line.ends_with(' ') && !(line.size() >= 2 && line[line.size() - 2] == '\\')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    Pattern pattern;
    if (line.front() == '!') {
      pattern.whitelist = true;
      line.remove_prefix(1);
    }
    if (line.ends_with('/')) {
      pattern.dir_only = true;
      line.remove_suffix(1);
    }
    // The order matters: the trailing "/" is already gone, so "build/" stays unanchored, while the
    // leading one is still there, so "/top" is anchored.
    pattern.anchored = line.find('/') != std::string_view::npos;
    if (line.starts_with('/')) line.remove_prefix(1);
    if (line.empty()) continue;  // "!", "/" and "!/" name nothing

    auto compiled = compile(line);
    if (!compiled.error.empty()) {
      rules.errors_.push_back({number, std::string(original), compiled.error});
      continue;
    }
    // Shared and const, so copies of the rules use one compiled glob.
    pattern.glob = std::make_shared<const CompiledGlob>(std::move(compiled));
    rules.patterns_.push_back(std::move(pattern));
  }
  return rules;
}

IgnoreMatch Gitignore::matched(std::string_view relative, bool is_dir) const {
  const auto name = last_component(relative);
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    if (match_from(it->glob->tokens, 0, it->anchored ? relative : name, 0)) {
      return it->whitelist ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
    }
  }
  return IgnoreMatch::None;
}

IgnoreMatch Gitignore::matched_path_or_any_parents(std::string_view relative, bool is_dir) const {
  for (std::size_t slash = relative.find('/'); slash != std::string_view::npos; slash = relative.find('/', slash + 1)) {
    // Only Ignore settles the matter here; a re-included parent leaves the decision to the deeper
    // folders and the path itself.
    if (matched(relative.substr(0, slash), true) == IgnoreMatch::Ignore) return IgnoreMatch::Ignore;
  }
  return matched(relative, is_dir);
}

std::string Gitignore::error_message(const std::filesystem::path& path) const {
  std::string message;
  for (const auto& e : errors_) {
    if (!message.empty()) message += "; ";
    message += path.string() + ": line " + std::to_string(e.line) + ": " + e.reason + ": " + e.text;
  }
  return message;
}

}  // namespace platform
