// The history's domain filter, apart from the URL parser so that the parser
// needs nothing of the settings.
#include "application_settings/application_settings.h"
#include "clipboard/url.h"

namespace clipboard {

// True means the entry is to be left out. An entry without a domain is kept in both modes. An
// empty target list excludes every domain in allow-list mode and none otherwise.
bool is_domain_excluded(const std::optional<std::string>& domain,
                        const application_settings::ApplicationSettings& settings) {
  if (!domain) return false;
  const bool allow_list = settings.clipboardHistoryDomainTargetsWhitelistMode;
  const auto& targets = settings.clipboardHistoryDomainTargets;
  if (targets.empty()) return allow_list;

  std::string_view name = *domain;
  if (auto scheme_end = name.find("://"); scheme_end != name.npos) name.remove_prefix(scheme_end + 3);
  while (name.ends_with('/')) name.remove_suffix(1);
  if (name.starts_with("www.")) name.remove_prefix(4);

  for (std::string_view target : targets) {
    if (target.starts_with("www.")) target.remove_prefix(4);
    // Target "b.test" matches "a.b.test", where a dot precedes the ending, but not "ab.test". The
    // size check keeps the index in range.
    bool matches = name == target || (name.size() > target.size() && name.ends_with(target) &&
                                      name[name.size() - target.size() - 1] == '.');
    if (matches) return !allow_list;
  }
  return allow_list;
}

}  // namespace clipboard
