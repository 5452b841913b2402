#pragma once
// Creating and editing a superlink from the editor's form: one JSON object
// whose keys are read only when their value has the expected JSON type (a
// key of another type counts as absent; numbers are signed 64-bit integers).
//
//   key               create                          update
//   qlName            name, not blank, as typed       same
//   qlUrl             template, as typed when not     template, trimmed
//                     blank
//   qlMatchUptoUrl    match pattern, as typed         as typed with a template,
//                                                     trimmed without
//   qlDefaultApp      its "name" -> default_app       also "bundleID" ->
//                                                     default_app_bundle
//   qlDefaultAppBundle default_app_bundle             -
//   qlAt              auto_trigger                    same; ASCII letters only
//   qlFallback        fallback_uri                    same
//   qlAlias, qlBrowserProfile   alias, browser_profile   -
//   qlAbbrev          abbrev, lower-cased; derived    - (always derived)
//                     from the name when absent
//   qlUseVantrel      use_vantrel (default 0)         same; 0 without template
//   qlDesc            description when not blank      same
//   qlIcon            a picture the user chose        same
//   qlIconSource      icon_source without an icon     -
//   dbId, currentEditQuicklinkId   -                  the row id in decimal, and
//                                                     "superlink-" + that id
//   icon_dirty, usage -                               the user changed the icon;
//                                                     usage for the document (2)
//
// The row, its parameters and its icon are written in one transaction of
// vantrel.db (a failure leaves nothing behind, so a retry never makes a
// second superlink); then the superlink's item document is replaced and the
// realms that follow superlinks (realm_membership.h) are kept in step.
// MAIN_DB is held from the row work to the document; the favicon is fetched
// before it is taken.
#include <cstddef>

#include <nlohmann/json.hpp>

#include "realms/superlink_icons.h"

namespace realms {

// The description of a superlink without one of its own, for `params`
// parameters: "Quickly access <qlDefaultApp name> from Vantrel", else with
// the host of an http(s) qlUrl ("www." dropped), else "Quickly access this
// link from Vantrel"; " with N parameter(s)" after it when N > 0.
std::string superlink_description_text(const nlohmann::json& form, std::size_t params);

// {"success": true}, or the common error reply (runtime::error_reply) with
// one of: "Superlinks must have a name", "Superlinks must have a link or
// match pattern", the template check's message, "Matchlinks must be a URL",
// "Failed to locate Superlink icons dir: <error>", "Failed to create
// Superlink: <error>", "Failed to add icon to Superlink".
nlohmann::json create_superlink_from_form(const nlohmann::json& form,
                                          const SuperlinkContext& context = program_superlink_context());

// {"valid": true, "url", "pref", "blocks", "kind": "Superlink", "success":
// true}, or {"success": false, "message"} with one of "Missing Superlink ID"
// (also for a dbId that is not a decimal integer, or a
// currentEditQuicklinkId that does not end in it), "Superlinks must have a
// name", "Must provide either a URL or a Match URL", "Auto-trigger can only
// contain letters", the template check's message, "Could not update
// Superlink" (no such row), "Superlink update failed: <error>"; or the
// common error reply "Failed to locate Superlink icons <error>".
nlohmann::json update_superlink_from_form(const nlohmann::json& form,
                                          const SuperlinkContext& context = program_superlink_context());

}  // namespace realms
