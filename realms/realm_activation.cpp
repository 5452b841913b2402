/*
 * Works out which realm an address belongs to and tells the launcher page about realm and theme
 * changes. An address is normalised, then lower-cased and globbed against the stored website
 * triggers until one matches. The emitters take their app, slots, settings and streams from
 * ActivationTargets, build a JSON payload and send it as a renderer action. Theme values are
 * copied out while their lock is held and sent after its release, so a slow send does not block
 * writers.
 */
#include "realms/realm_activation.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <utility>
#include <vector>

#include "application_settings/application_settings.h"
#include "mdb/mdb.h"
#include "platform/shell/app_handle.h"
#include "realms/realms.h"
#include "runtime/renderer_action.h"
#include "runtime/required.h"

namespace realms {
namespace {

using nlohmann::json;

// substr clamps the count to the text's length, so a text shorter than the prefix compares unequal
// instead of reading past its end.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The text lower-cased (root locale, full mapping) as code points.
std::vector<UChar32> lower_code_points(std::string_view text) {
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result independent of the user's language; under Turkish rules, for
  // example, "I" would not become "i".
  unicode.toLower(icu::Locale::getRoot());
  std::vector<UChar32> points;
  // length() counts UTF-16 units, an upper bound on the code points; moveIndex32 then steps over
  // surrogate pairs as one character.
  points.reserve(static_cast<std::size_t>(unicode.length()));
  for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) points.push_back(unicode.char32At(i));
  return points;
}

// The glob match over code points already lower-cased.
bool glob_match_points(const std::vector<UChar32>& pattern, const std::vector<UChar32>& text) {
  // Greedy matching with one point of return. For "a*c" on "abcbc" the star first takes "b" and
  // "c" matches at index 2, but text remains, so the star is widened until "c" matches at index 4.
  // Going back to the last star is enough, because an earlier star taking more could not help.
  std::size_t p = 0, t = 0;
  std::optional<std::size_t> star;  // pattern index of the last "*"
  std::size_t star_text = 0;        // where that "*" 's run ends in the text
  while (t < text.size()) {
    // The star is tested before equality, so a literal "*" in the text cannot use up the pattern's
    // wildcard.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star) {
      // Retry just after the star, with its run one character longer.
      p = *star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up here; trailing stars match the empty run, and any other pattern character
  // left over means no match.
  return p == pattern.size();
}

platform::shell::AppHandle* main_window_app(const ActivationTargets& targets) {
  if (!targets.app || !targets.app->window(runtime::kMainWindow)) return nullptr;
  return targets.app;
}

// A missing window counts as not light, so callers fall back to the dark theme.
bool main_window_is_light(platform::shell::AppHandle& app) {
  auto main = app.window(runtime::kMainWindow);
  return main && main->state().theme == platform::shell::Theme::Light;
}

}  // namespace

JsonSlot DEFAULT_REALM_THEME;

void JsonSlot::set(std::optional<json> value) {
  std::lock_guard lock(mutex_);
  value_ = std::move(value);
}

// Returns a copy made under the lock, which the caller can use or move from without holding the
// mutex.
std::optional<json> JsonSlot::get() const {
  std::lock_guard lock(mutex_);
  return value_;
}

std::string normalize_trigger_url(std::string_view url) {
  if (starts_with(url, "https://")) {
    url.remove_prefix(8);
  } else if (starts_with(url, "http://")) {
    url.remove_prefix(7);
  }
  if (auto hash = url.find('#'); hash != std::string_view::npos) url = url.substr(0, hash);
  if (starts_with(url, "www.")) url.remove_prefix(4);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

bool glob_match(std::string_view pattern_text, std::string_view text_text) {
  return glob_match_points(lower_code_points(pattern_text), lower_code_points(text_text));
}

std::optional<std::string> match_website_trigger(mdb::ConnectionCell& realm_db, std::string_view normalized_url) {
  auto shared = realm_db.get();
  if (!shared) return std::nullopt;
  // Declared before the statement and so destroyed after it, which keeps the connection locked
  // while rows are being read.
  auto db = shared->lock();
  auto statement = db->prepare("SELECT realm_id, trigger_value FROM RealmTriggers WHERE trigger_kind = 'website'");
  if (!statement) return std::nullopt;
  // The address is lower-cased once for every trigger.
  const auto url = lower_code_points(normalized_url);
  for (;;) {
    auto stepped = statement->step();
    // A failed step and the end of the rows both finish the scan without a match.
    if (!stepped || !*stepped) return std::nullopt;
    auto row = statement->row();
    if (row.column_type(0) != SQLITE_TEXT || row.column_type(1) != SQLITE_TEXT) continue;
    const std::string value = row.column_text(1);
    auto pattern = lower_code_points(value);
    if (glob_match_points(pattern, url)) return row.column_text(0);
    if (value.find_first_of("/*") == std::string::npos) {
      pattern.push_back('/');
      pattern.push_back('*');
      if (glob_match_points(pattern, url)) return row.column_text(0);
    }
  }
}

std::optional<std::string> get_realm_theme_id(mdb::ConnectionCell& realm_db, std::string_view realm_id) {
  auto shared = realm_db.get();
  if (!shared) return std::nullopt;
  auto db = shared->lock();
  auto statement = db->prepare("SELECT theme_id FROM Realms WHERE realm_id = ?1");
  if (!statement || !statement->bind_text(1, realm_id)) return std::nullopt;
  auto stepped = statement->step();
  if (!stepped || !*stepped) return std::nullopt;
  auto row = statement->row();
  if (row.column_type(0) != SQLITE_TEXT) return std::nullopt;
  return row.column_text(0);
}

void emit_deactivate_realm(const ActivationTargets& targets) {
  // The slot is cleared before the window check, so the realm ends even with no page to tell. The
  // result is ignored: a slot that stays busy does not hold back the message.
  runtime::required(targets.active_realm, "active_realm").try_set(std::nullopt, targets.active_realm_wait);
  auto* app = main_window_app(targets);
  if (!app) return;
  if (auto sent = runtime::serialize_renderer_action(*app, "deactivate_realm"); !sent) {
    *targets.err << "[realm] Failed to emit deactivate-realm: " << sent.error() << std::endl;
  }
}

void emit_apply_theme(const ActivationTargets& targets) {
  auto* app = main_window_app(targets);
  if (!app) return;
  const bool light = main_window_is_light(*app);
  auto& cell = runtime::required(targets.settings, "settings");
  std::optional<json> theme;
  {
    // The block limits the read lock to the conversion to JSON; the fallback and the send below
    // run without it.
    auto settings = cell.read(targets.settings_wait);
    if (!settings) {
      *targets.out << "[vantrel]: could not acquire settings lock for theme application" << std::endl;
      return;
    }
    if (auto stored = application_settings::theme_to_json(light ? (*settings)->lightTheme : (*settings)->darkTheme)) {
      theme = std::move(stored).value();
    }
  }
  if (!theme) {
    auto builtin = application_settings::theme_to_json(light ? application_settings::default_light_theme()
                                                             : application_settings::default_dark_theme());
    if (!builtin) return;
    theme = std::move(builtin).value();
  }
  (void)runtime::serialize_renderer_action(*app, "apply-theme", std::move(*theme));
}

// Checks for the app but not for the main window, and emits the event directly.
void emit_activate_realm(const ActivationTargets& targets, json realm) {
  if (!targets.app) return;
  (void)targets.app->emit(runtime::kRendererActionEvent, runtime::to_json({"activate_realm", std::move(realm)}));
}

// The caller passes the darkness in, and it matters only when the cache is empty; a cached theme
// is sent whatever its appearance.
void apply_default_realm_theme_task(const ActivationTargets& targets, bool dark) {
  auto theme = runtime::required(targets.default_theme, "default_theme").get();
  if (!theme) {
    auto builtin = application_settings::theme_to_json(dark ? application_settings::default_dark_theme()
                                                            : application_settings::default_light_theme());
    if (!builtin) return;
    theme = std::move(builtin).value();
  }
  auto* app = main_window_app(targets);
  if (!app) return;
  (void)runtime::serialize_renderer_action(*app, "apply-theme-for-realm", std::move(*theme));
}

}  // namespace realms
