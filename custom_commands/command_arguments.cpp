/*
 * Turns a command's execution settings and its parameter values into program arguments and
 * environment entries. For a shell line, an expander copies the text one character at a time,
 * keeps a stack of the quotes and expansions that are open, and writes each placeholder as a
 * variable reference quoted to suit that place; the values travel in the environment. Only a
 * here-document with a quoted delimiter receives the value as text. Script mode instead builds
 * separate arguments from a template. run_arguments chooses between the two, and an error from the
 * expander ends the whole request.
 */
#include "custom_commands/command_arguments.h"

#include <algorithm>
#include <set>

#include "items/items.h"

namespace custom_commands {
namespace {

// Template arguments treat a value of whitespace alone as if it were not given.
bool blank(std::string_view text) { return items::trim_whitespace(text).empty(); }

// --- placeholders of the shell line

// Where a place in the line stands for the shell.
enum class Context {
  Unquoted,      // a command's words (the line itself)
  Double,        // "..."
  Single,        // '...'
  Substitution,  // $( ... )
  Backquote,     // ` ... `
  Arithmetic,    // $(( ... )) or the (( ... )) command
  Parameter,     // ${ ... }
  HereDoc,       // the body of a here-document whose delimiter is unquoted
  QuotedHereDoc  // the body of one whose delimiter is quoted: no expansion
};

// One open construct on the expander's stack. The counters live in the frame, so a parenthesis
// opened inside a nested substitution cannot close the outer one.
struct Frame {
  explicit Frame(Context c) : context(c) {}
  Context context;
  int parentheses = 0;     // Substitution, Arithmetic: open "(" inside
  int double_bracket = 0;  // command contexts: open "[[" tests
  // While this is false a value placed here must be a whole number; see needs_number.
  bool word = false;       // Parameter: past its operator, in the word that follows it
  bool subscript = false;  // Parameter: inside "[ ]"
  std::string delimiter;   // here-document bodies
  bool strip_tabs = false;
};

// A here-document named on a line whose end has not been reached. It waits here because the rest
// of that line is still ordinary shell text.
struct PendingHereDoc {
  std::string delimiter;
  bool quoted = false;
  bool strip_tabs = false;
};

// The contexts in which words form commands, so that "[[" tests can be open there.
bool command_context(Context c) {
  return c == Context::Unquoted || c == Context::Substitution || c == Context::Backquote;
}

bool word_break(char c) { return std::string_view(" \t\n;&|()<>").find(c) != std::string_view::npos; }

// The length of the placeholder of `name` at `at` ("{name}", "{name?}" or
// "{name:" through the next "}"), or 0.
std::size_t placeholder_length(std::string_view line, std::size_t at, std::string_view name) {
  std::string_view rest = line.substr(at);
  // The 2 stands for the braces. For the name "file", "{file}" gives 6, "{file?}" 7 and
  // "{file:a.txt}" 12, while "{filename}" gives 0 because what follows the name is none of the
  // three endings.
  if (rest.size() < name.size() + 2 || rest[0] != '{' || rest.substr(1, name.size()) != name) return 0;
  const std::string_view after = rest.substr(1 + name.size());
  if (after.starts_with("}")) return name.size() + 2;
  if (after.starts_with("?}")) return name.size() + 3;
  if (after.starts_with(":")) {
    const auto close = rest.find('}');
    // Without a closing brace the text is no placeholder and stays in the line as it is.
    return close == std::string_view::npos ? 0 : close + 1;
  }
  return 0;
}

// A whole number, with blanks around it and a sign: what arithmetic may take
// from a value (bash evaluates any other text there as an expression, and
// an expression can run commands).
bool whole_number(std::string_view value) {
  const auto first = value.find_first_not_of(" \t");
  // An empty or blank value holds no expression to evaluate, so it is accepted.
  if (first == std::string_view::npos) return true;
  const auto last = value.find_last_not_of(" \t");
  std::string_view number = value.substr(first, last - first + 1);
  // One sign is dropped: "-5" passes, but "--5" still has a "-" among its digits and fails.
  if (number.starts_with('-') || number.starts_with('+')) number.remove_prefix(1);
  return !number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An operator counts only as a word of its own or next to a double quote: "a -eq b" does, "a-eqb"
// does not. Each occurrence is tried, since an early one may be part of a longer word.
bool arithmetic_test(std::string_view text) {
  for (std::string_view op : {"-eq", "-ne", "-lt", "-le", "-gt", "-ge"}) {
    for (std::size_t at = 0; (at = text.find(op, at)) != std::string_view::npos; at += op.size()) {
      const bool before = at == 0 || text[at - 1] == ' ' || text[at - 1] == '\t' || text[at - 1] == '"';
      const std::size_t end = at + op.size();
      const bool after = end == text.size() || text[end] == ' ' || text[end] == '\t' || text[end] == '"';
      if (before && after) return true;
    }
  }
  return false;
}

}  // namespace

// Used both for the references in the line and for the environment entries; the two must agree on
// the name and on numbering from 1.
std::string value_variable(std::size_t index) { return "VANTREL_VALUE_" + std::to_string(index); }

namespace {

// Good for one run: the position, the stack and the output all carry over from character to
// character. Each helper that consumes text leaves i_ on the last character consumed, and the loop
// in run then steps past it.
class ShellLineExpander {
 public:
  ShellLineExpander(std::string_view line, const CommandParameters& parameters)
      : line_(line), parameters_(parameters) {}

  sorvane::Result<ExpandedShellLine> run() {
    for (i_ = 0; i_ < line_.size(); ++i_) {
      if (!escaping_ && at_line_start() && heredoc_end()) continue;
      if (line_[i_] == '{') {
        auto placed = placeholder();
        if (!placed) return placed.take_err();
        // A false result means that this brace is ordinary text, which is then copied and examined
        // like other characters.
        if (*placed) continue;
      }
      const char c = line_[i_];
      // Copied before step is called, so step and its helpers find the current character at the
      // end of the output.
      out_.line += c;
      // An escaped character is copied but not examined, so an escaped quote opens nothing and an
      // escaped "$" does not count as live.
      if (escaping_) {
        escaping_ = false;
        dollar_live_ = false;
        continue;
      }
      dollar_live_ = c == '$';
      step(c);
    }
    return std::move(out_);
  }

 private:
  bool at_line_start() const { return i_ > 0 && line_[i_ - 1] == '\n'; }
  // Gives a zero character past the end, so callers can look ahead without checking bounds.
  char next(std::size_t ahead = 1) const { return i_ + ahead < line_.size() ? line_[i_ + ahead] : '\0'; }
  // Copies `count` more characters of the line after the current one.
  void take(std::size_t count) {
    for (std::size_t k = 0; k < count && i_ + 1 < line_.size(); ++k) out_.line += line_[++i_];
  }

  // At the start of a body line: the delimiter's line ends the body.
  bool heredoc_end() {
    Frame& top = frames_.back();
    if (top.context != Context::HereDoc && top.context != Context::QuotedHereDoc) return false;
    // On the last line there is no newline, and the minimum turns "not found" into the end of the
    // text.
    const auto eol = std::min(line_.find('\n', i_), line_.size());
    std::string_view body_line = line_.substr(i_, eol - i_);
    // With "<<-" leading tabs are ignored, so two tabs and "EOF" match "EOF". For a line of tabs
    // alone the minimum removes them all.
    if (top.strip_tabs) body_line.remove_prefix(std::min(body_line.find_first_not_of('\t'), body_line.size()));
    if (body_line != top.delimiter) return false;
    out_.line.append(line_.substr(i_, eol - i_));
    frames_.pop_back();
    // Puts the loop on the newline next. The frame below handles it, so when two here-documents
    // follow each other the second starts correctly.
    i_ = eol - 1;
    return true;
  }

  // Lets dollar_opens tell "${name}" for a given name from a parameter expansion of the shell's
  // own.
  bool names_placeholder(std::size_t at) const {
    return std::any_of(parameters_.begin(), parameters_.end(),
                       [&](const auto& entry) { return placeholder_length(line_, at, entry.first) != 0; });
  }

  // The placeholder at i_, replaced by its reference; false when none of
  // the given names stands there.
  sorvane::Result<bool> placeholder() {
    const std::string* name = nullptr;
    std::size_t length = 0;
    for (const auto& [n, v] : parameters_) {
      if ((length = placeholder_length(line_, i_, n)) != 0) {
        name = &n;
        break;
      }
    }
    if (!name) return false;
    const std::string& value = parameters_.at(*name);
    const Frame& top = frames_.back();

    // A comment: the shell reads nothing of it.
    if (in_comment_) return false;
    if (top.context == Context::QuotedHereDoc) {
      // Nothing in such a body is expanded: the value goes in as text, and
      // must neither end the body nor start a line that does.
      if (value.find('\n') != std::string::npos) {
        return sorvane::err("the value of {" + *name +
                            "} holds a line break and its placeholder stands in a here-document");
      }
      out_.line += value;
      i_ += length - 1;
      // Rebuilds the body line as it now stands, from the output since its last newline and the
      // untouched rest of the source. With the delimiter "EOF", the line "E{x}F" and the value "O"
      // are refused. A later placeholder on the same line is checked in its own turn.
      const auto eol = std::min(line_.find('\n', i_), line_.size());
      const auto line_begin = out_.line.rfind('\n') == std::string::npos ? 0 : out_.line.rfind('\n') + 1;
      std::string filled = out_.line.substr(line_begin) + std::string(line_.substr(i_ + 1, eol - i_ - 1));
      if (top.strip_tabs) filled.erase(0, std::min(filled.find_first_not_of('\t'), filled.size()));
      if (filled == top.delimiter) {
        return sorvane::err("the value of {" + *name + "} would end the here-document it stands in");
      }
      return true;
    }

    // Evaluated before anything is written, because the test reads the output and the stack as
    // they are at the placeholder.
    const bool arithmetic = needs_number();
    if (arithmetic && !whole_number(value)) {
      return sorvane::err("the value of {" + *name +
                          "} is not a whole number and its placeholder stands in arithmetic");
    }

    // "${name}" is the same placeholder: the "$" goes.
    if (dollar_live_ && !escaping_ && top.context != Context::Single && !out_.line.empty() && out_.line.back() == '$') {
      // Single quotes are left out above because a "$" is plain text there and has to stay.
      out_.line.pop_back();
    }
    dollar_live_ = false;
    if (escaping_) out_.line += '\n';  // "\" newline: a line continuation, so the backslash escapes nothing of ours
    escaping_ = false;

    // The line receives only this reference; the value itself goes to out_.values through
    // index_of.
    const std::string ref = "${" + value_variable(index_of(*name)) + "}";
    // Inside double quotes the value is already kept whole, and in a here-document or arithmetic
    // added quotes would be out of place, so those take the bare reference.
    switch (top.context) {
      case Context::Double:
      case Context::HereDoc:
      case Context::Arithmetic: out_.line += ref; break;
      // Nothing expands inside single quotes, so they are closed, the reference is put in double
      // quotes, and they are opened again: 'a{x}b' becomes 'a'"${VANTREL_VALUE_1}"'b'.
      case Context::Single: out_.line += "'\"" + ref + "\"'"; break;
      case Context::Parameter:
        // In the word after an operator; inside double quotes it is not split.
        if (arithmetic || (frames_.size() >= 2 && frames_[frames_.size() - 2].context == Context::Double)) {
          out_.line += ref;
        } else {
          out_.line += "\"" + ref + "\"";
        }
        break;
      // The double quotes keep a value with blanks in one word: for "ls {dir}" and "my files", ls
      // gets one argument.
      default: out_.line += "\"" + ref + "\""; break;
    }
    i_ += length - 1;
    return true;
  }

  // Whether a value at this place is read as arithmetic.
  bool needs_number() const {
    const Frame& top = frames_.back();
    if (top.context == Context::Arithmetic) return true;
    // In "${a:{n}}" no operator has been seen and n must be a number; in "${a:-{n}}" the "-" has
    // started the word and n may be any text.
    if (top.context == Context::Parameter) return !top.word;  // a subscript or a substring's offset
    // Inside [[ ]], -eq and its kin evaluate their operands (bash).
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
      // Quotes and expansions are passed over to reach the nearest command context, since a quoted
      // operand still belongs to the test around it.
      if (!command_context(it->context)) continue;
      if (it->double_bracket == 0) return false;
      const auto open = out_.line.rfind("[[");
      const auto close = line_.find("]]", i_);
      std::string test = open == std::string::npos ? std::string() : out_.line.substr(open);
      // Joins the output since the last "[[" with the source up to the next "]]", so an operator
      // is found on either side. "[[ {n} -gt 3 ]]" asks for a number; "[[ {n} == x ]]" does not.
      test += line_.substr(i_, close == std::string_view::npos ? std::string_view::npos : close - i_);
      return arithmetic_test(test);
    }
    return false;
  }

  // Entry k of used_ belongs to entry k of out_.values and to variable k + 1. "{a} {b} {a}" yields
  // the numbers 1, 2, 1 and stores two values.
  std::size_t index_of(const std::string& name) {
    for (std::size_t k = 0; k < used_.size(); ++k) {
      if (used_[k] == name) return k + 1;
    }
    used_.push_back(name);
    out_.values.push_back(parameters_.at(name));
    return used_.size();
  }

  // A "#" within a word, as in "a#b", starts no comment, hence this test of the character before.
  bool at_word_start() const { return i_ == 0 || word_break(line_[i_ - 1]); }
  bool at_command_start() const {
    // The current character is already in the output, so it is cut off before looking at what
    // precedes it.
    const auto before = out_.line.substr(0, out_.line.size() - 1);
    const auto last = before.find_last_not_of(" \t");
    if (last == std::string::npos || std::string_view(";&|(\n!").find(before[last]) != std::string_view::npos) {
      return true;
    }
    // Cuts out the last word. Before "((" the word "if" allows a command to start, while "echo"
    // does not.
    const auto word_begin = before.find_last_of(" \t;&|(\n", last);
    const std::string word = before.substr(word_begin == std::string::npos ? 0 : word_begin + 1,
                                           last - (word_begin == std::string::npos ? 0 : word_begin + 1) + 1);
    for (const char* keyword : {"if", "then", "else", "elif", "do", "while", "until"}) {
      if (word == keyword) return true;
    }
    return false;
  }

  // "$(", "$((" and "${" start their contexts; the second and third
  // characters are copied here.
  bool dollar_opens(char c) {
    if (c != '$') return false;
    // Tested before "$(" because that is the beginning of this one too.
    if (next() == '(' && next(2) == '(') {
      frames_.push_back(Frame(Context::Arithmetic));
      take(2);
      return true;
    }
    if (next() == '(') {
      frames_.push_back(Frame(Context::Substitution));
      take(1);
      return true;
    }
    // For a given name no frame is opened: the loop reaches the brace next, and placeholder
    // replaces it and drops the "$".
    if (next() == '{' && !names_placeholder(i_ + 1)) {
      frames_.push_back(Frame(Context::Parameter));
      take(1);
      return true;
    }
    return false;
  }

  // "<<" and its delimiter word: the body starts after this line.
  void heredoc_operator() {
    take(1);  // the second "<"
    PendingHereDoc doc;
    if (next() == '-') {
      doc.strip_tabs = true;
      take(1);
    }
    while (next() == ' ' || next() == '\t') take(1);
    // Quoted and bare pieces may be joined in one word. EOF, 'EOF' and \EOF all give the delimiter
    // "EOF", but the last two mark it quoted, which turns off expansion for the whole body.
    while (i_ + 1 < line_.size() && !word_break(next())) {
      const char d = next();
      take(1);
      if (d == '\'' || d == '"') {
        doc.quoted = true;
        while (i_ + 1 < line_.size() && next() != d) {
          doc.delimiter += next();
          take(1);
        }
        take(1);
      } else if (d == '\\') {
        doc.quoted = true;
        if (i_ + 1 < line_.size()) {
          doc.delimiter += next();
          take(1);
        }
      } else {
        doc.delimiter += d;
      }
    }
    pending_.push_back(std::move(doc));
  }

  void step(char c) {
    // Pushing a frame can move the vector's storage, so a branch that has pushed, directly or
    // through dollar_opens, must not touch this reference again.
    Frame& top = frames_.back();
    if (in_comment_) {
      // The newline ends the comment and is then handled further, since here-document bodies may
      // begin after it.
      if (c == '\n') in_comment_ = false;
      if (c != '\n') return;
    }
    switch (top.context) {
      case Context::Single:
        // A backslash has no meaning in single quotes, so only the closing quote is looked for.
        if (c == '\'') frames_.pop_back();
        return;
      // Its end is recognised by heredoc_end at the start of a line, not by any single character.
      case Context::QuotedHereDoc: return;
      case Context::Double:
      case Context::HereDoc:
        if (c == '\\') {
          escaping_ = true;
        } else if (c == '"' && top.context == Context::Double) {
          frames_.pop_back();
        } else if (dollar_opens(c)) {
        } else if (c == '`') {
          // Substitutions work inside double quotes too, and the new frame gives the inner command
          // its own quoting.
          frames_.push_back(Frame(Context::Backquote));
        }
        return;
      case Context::Arithmetic:
        if (c == '\\') {
          escaping_ = true;
        } else if (dollar_opens(c)) {
        } else if (c == '`') {
          frames_.push_back(Frame(Context::Backquote));
        } else if (c == '(') {
          ++top.parentheses;
        } else if (c == ')') {
          // In "$(( (1+2)*3 ))" the first ")" closes the inner parenthesis, and only a pair with
          // none open ends the arithmetic.
          if (top.parentheses == 0 && next() == ')') {
            take(1);
            frames_.pop_back();
          } else if (top.parentheses > 0) {
            --top.parentheses;
          }
        }
        return;
      case Context::Parameter:
        if (c == '\\') {
          escaping_ = true;
        } else if (c == '}') {
          frames_.pop_back();
        } else if (top.word && c == '\'') {
          frames_.push_back(Frame(Context::Single));
        } else if (top.word && c == '"') {
          frames_.push_back(Frame(Context::Double));
        } else if (dollar_opens(c)) {
        } else if (c == '`') {
          frames_.push_back(Frame(Context::Backquote));
        } else if (c == '[' && !top.word) {
          // Operator characters inside the brackets belong to the index, so the "-" in "${a[i-1]}"
          // does not start the word.
          top.subscript = true;
        } else if (c == ']' && top.subscript) {
          top.subscript = false;
        } else if (!top.word && !top.subscript && out_.line.size() >= 3 &&
                   std::string_view("-=+?#%/^,").find(c) != std::string_view::npos &&
                   out_.line[out_.line.size() - 2] != '{') {
          top.word = true;  // "${#name}" is a length, not an operator
        }
        return;
      default: break;
    }
    // Unquoted, Substitution, Backquote.
    if (c == '\n' && !pending_.empty()) {
      // Pushed in reverse so that the document named first is on top: after "<<A <<B" the body of
      // A comes first and is the first to end.
      for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
        Frame body(it->quoted ? Context::QuotedHereDoc : Context::HereDoc);
        body.delimiter = it->delimiter;
        body.strip_tabs = it->strip_tabs;
        frames_.push_back(std::move(body));
      }
      pending_.clear();
      return;
    }
    if (c == '\\') {
      escaping_ = true;
    } else if (c == '#' && at_word_start()) {
      in_comment_ = true;
    } else if (c == '\'') {
      frames_.push_back(Frame(Context::Single));
    } else if (c == '"') {
      frames_.push_back(Frame(Context::Double));
    } else if (dollar_opens(c)) {
    } else if (c == '<' && next() == '<' && next(2) != '<') {
      // The test above leaves out "<<<", whose text stands on the same line and has no body.
      heredoc_operator();
    } else if (c == '(' && next() == '(' && at_command_start()) {
      take(1);
      frames_.push_back(Frame(Context::Arithmetic));
    } else if (c == '[' && next() == '[' && at_word_start() && (next(2) == ' ' || next(2) == '\t')) {
      take(1);
      // Counted on the command's own frame, where needs_number looks for it from inside nested
      // quotes.
      ++top.double_bracket;
    } else if (c == ']' && next() == ']' && top.double_bracket > 0 && at_word_start()) {
      take(1);
      --top.double_bracket;
    } else if (c == '`') {
      // The same character opens and closes, so only the innermost frame can tell which is meant.
      if (top.context == Context::Backquote) {
        frames_.pop_back();
      } else {
        frames_.push_back(Frame(Context::Backquote));
      }
    } else if (top.context == Context::Substitution && c == '(') {
      // In "$( (ls) )" this count makes the first ")" end the inner group and the second end the
      // substitution.
      ++top.parentheses;
    } else if (top.context == Context::Substitution && c == ')') {
      if (top.parentheses == 0) {
        frames_.pop_back();
      } else {
        --top.parentheses;
      }
    }
  }

  std::string_view line_;
  // A reference, and line_ is a view, so both arguments must outlive the expander.
  const CommandParameters& parameters_;
  std::size_t i_ = 0;
  // The bottom frame is not popped by any branch, so frames_.back() is valid throughout.
  std::vector<Frame> frames_{Frame(Context::Unquoted)};
  std::vector<PendingHereDoc> pending_;
  bool escaping_ = false;  // the previous character was an escaping backslash
  bool in_comment_ = false;
  bool dollar_live_ = false;  // the last character copied is a "$" the shell reads as one
  std::vector<std::string> used_;
  ExpandedShellLine out_;
};

}  // namespace

std::string shell_line_text(std::string_view shell) {
  std::string text = items::trim_whitespace(shell);
  if (text.size() >= 3) {
    if (text.starts_with("-c ")) {
      // The end is trimmed already.
      text = items::trim_whitespace(std::string_view(text).substr(3));
    } else if (text.starts_with("-c\"")) {
      // Drops only "-c" and keeps the quote, so that the step below can remove it together with
      // its partner.
      text = text.substr(2);
    }
  }
  if (text.size() >= 2 &&
      ((text.front() == '"' && text.back() == '"') || (text.front() == '\'' && text.back() == '\''))) {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

sorvane::Result<ExpandedShellLine> expand_shell_line(std::string_view line, const CommandParameters& parameters) {
  // A new expander for each line, because the stack and the numbering must start afresh.
  return ShellLineExpander(line, parameters).run();
}

std::vector<std::string> parameter_names(std::string_view text) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while ((at = text.find('{', at)) != std::string_view::npos) {
    const auto close = text.find('}', at + 1);
    // With no closing brace left, no later name can be complete either.
    if (close == std::string_view::npos) break;
    if (close == at + 1) {
      // Steps over the opening brace of an empty "{}" and goes on searching.
      ++at;
      continue;
    }
    std::string name = items::trim_whitespace(text.substr(at + 1, close - at - 1));
    while (!name.empty() && name.back() == '?') name.pop_back();
    // Whatever follows the first colon is a default: "{file:a.txt}" gives "file".
    name = items::trim_whitespace(name.substr(0, name.find(':')));
    // Names keep the order of their first appearance, and repeats are dropped.
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    at = close + 1;
  }
  return names;
}

namespace {

// The tokens are views into the text, which must stay alive while they are used.
std::vector<std::string_view> template_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t at = 0;
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  while ((at = text.find_first_not_of(kSpace, at)) != std::string_view::npos) {
    const auto end = std::min(text.find_first_of(kSpace, at), text.size());
    tokens.push_back(text.substr(at, end - at));
    at = end;
  }
  return tokens;
}

std::string without_trailing_marks(std::string text) {
  while (!text.empty() && text.back() == '?') text.pop_back();
  return text;
}

// Each token gives at most one argument, taken from its first placeholder, and a token without one
// adds nothing. A token that begins with "-" keeps its own text around the value:
// "--out={file:a.txt}" with no value given becomes "--out=a.txt". Other tokens are reduced to the
// value alone.
void append_template_arguments(std::string_view templ, const CommandParameters& parameters,
                               std::vector<std::string>& args) {
  std::set<std::string> used;
  for (std::string_view token : template_tokens(templ)) {
    const auto open = token.find('{');
    if (open == std::string_view::npos) continue;
    const auto close = token.find('}', open + 1);
    if (close == std::string_view::npos) continue;
    const std::string inner(token.substr(open + 1, close - open - 1));
    const bool optional = !inner.empty() && inner.back() == '?';
    const std::string stripped = without_trailing_marks(inner);
    const std::string name = items::trim_whitespace(stripped.substr(0, stripped.find(':')));
    // A name counts once in a template; its later tokens are skipped.
    if (name.empty() || !used.insert(name).second) continue;

    std::optional<std::string> fallback;
    if (const auto colon = inner.find(':'); colon != std::string::npos) {
      const auto second = inner.find(':', colon + 1);
      // The default ends at a second colon, so "{size:10:px}" falls back to "10".
      const std::string part =
          inner.substr(colon + 1, second == std::string::npos ? std::string::npos : second - colon - 1);
      fallback = items::trim_whitespace(without_trailing_marks(part));
    }
    const auto given = parameters.find(name);
    const std::string chosen =
        given != parameters.end() && !blank(given->second) ? given->second : fallback.value_or(std::string());
    // An optional placeholder without a value takes its whole token away, including the flag it is
    // attached to.
    if (blank(chosen) && optional) continue;

    std::string arg;
    if (token.starts_with("-")) {
      arg = std::string(token);
      const std::string placeholder = "{" + inner + "}";
      // The search continues after the inserted value, so a value that itself contains the
      // placeholder text is not replaced again.
      for (std::size_t at = 0; (at = arg.find(placeholder, at)) != std::string::npos; at += chosen.size()) {
        arg.replace(at, placeholder.size(), chosen);
      }
    } else {
      arg = chosen;
    }
    if (!blank(arg)) args.push_back(std::move(arg));
  }
}

}  // namespace

sorvane::Result<RunInvocation> run_arguments(const CommandExecution& execution,
                                             const std::optional<CommandParameters>& parameters) {
  if (execution.mode == "shell") {
    std::string line = shell_line_text(execution.shell.value_or(""));
    // With no parameters at all the line goes to the shell unexpanded, braces included.
    if (!parameters) return RunInvocation{{"-c", std::move(line)}, {}};
    auto filled = expand_shell_line(line, *parameters);
    if (!filled) return filled.take_err();
    RunInvocation run{{"-c", std::move(filled->line)}, {}};
    for (std::size_t i = 0; i < filled->values.size(); ++i) {
      // Value i was referred to in the line as variable i + 1, so the order of the values must not
      // change in between.
      run.env.emplace_back(value_variable(i + 1), std::move(filled->values[i]));
    }
    return run;
  }
  if (execution.mode == "script") {
    std::vector<std::string> args;
    // The script's path has to come before the arguments meant for it.
    if (execution.script_path) args.push_back(*execution.script_path);
    if (parameters && execution.template_) append_template_arguments(*execution.template_, *parameters, args);
    return RunInvocation{std::move(args), {}};
  }
  return sorvane::err("Unknown mode '" + execution.mode + "'");
}

}  // namespace custom_commands
