#pragma once
// The integrations with neighbouring services and their page commands. The
// headers named below are included here for other subsystems, except those
// marked "inside", which are the integrations' own.
//
//   define_word   the dictionary entry of a word (integrations/word_definitions.h)
//   browsers      the browser table and its lookups (integrations/browsers.h);
//                 the front tab, opening addresses in browsers and the two
//                 Automation permission commands (integrations/browser_control.h)
//   audio         the audio devices and presets (integrations/audio.h)
//   bookmarks     the browsers' bookmarks read into the item index
//                 (integrations/bookmarks.h, inside); the install binds it
//                 as Services::reindex_browsers
//   media         the media download and its cancel command
//                 (integrations/media_download.h)
//   reminders     the reminder commands over the reminders program and the
//                 reminders' background load (integrations/reminders.h,
//                 inside); the install binds the load as
//                 Services::load_reminders_in_background_impl
//   colours       the palettes and colours of the colour tool
//                 (integrations/colors.h, inside); the screen colour
//                 picker, its page command and the built-in "Pick Color"
//                 (integrations/colors_picker.h)
//   web search    the search address of the configured engine
//                 (integrations/web_search.h) and its page command
//                 (integrations/in_app_browser.h)
//   openers       a superlink result (integrations/superlink_open.h), a
//                 bookmark result (integrations/bookmark_open.h), the text
//                 members of a request (integrations/request_members.h)
//   in-app browser  window "browser" over the launcher panel, its page
//                 command, and hiding the launcher panel
//                 (integrations/in_app_browser.h); the window layer binds
//                 browser_window_hooks()
#include "integrations/bookmark_open.h"
#include "integrations/browser_control.h"
#include "integrations/browsers.h"
#include "integrations/colors_picker.h"
#include "integrations/in_app_browser.h"
#include "integrations/media_download.h"
#include "integrations/request_members.h"
#include "integrations/superlink_open.h"
#include "integrations/web_search.h"
#include "runtime/services.h"

namespace integrations {

void install_integrations(runtime::Services& services);

}  // namespace integrations
