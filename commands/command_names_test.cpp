/*
 * Checks the command table and its look-up against a list of names written out by hand. The list
 * is compared with the table in order, then each table entry is looked up again to see that its
 * own index comes back. The remaining tests pin which commands run as tasks and feed the look-up
 * near misses, odd lengths and names altered by one byte. Adding, removing or renaming a command
 * means changing the list, and its count, along with the contract.
 */
#include "commands/command_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace commands {
namespace {

// Every name the pages may call, kept here apart from the table.
const std::vector<std::string> kExpected = {
    "action",
    "activate",
    "activate_audio_preset",
    "activate_realm_from_renderer",
    "add_external_hdd_to_search_index",
    "add_folder_with_children_to_realm",
    "add_realm_item",
    "add_realm_trigger",
    "all_custom_commands",
    "alt_vezo_search",
    "auto_paste_clipboard_item",
    "begin_indexing_while_onboarding",
    "block_revert",
    "browser_action",
    "bulk_add_realm_items",
    "cancel_vantrel_media_download",
    "change_root_search_function",
    "check_for_whats_new",
    "check_item_in_realm",
    "check_launcher_shortcut",
    "clear_alt_vezo",
    "clear_clipboard_history",
    "clear_color_history",
    "clear_default_realm",
    "clear_realm_items",
    "clear_soulver",
    "close_dialog",
    "close_file_preview",
    "close_file_preview_and_restore_focus",
    "complete_onboarding",
    "connect_audio_device",
    "copy_to_clipboard",
    "create_audio_preset",
    "create_color_palette",
    "create_custom_command",
    "create_custom_instant_send_action",
    "create_custom_theme",
    "create_ephemeral_note",
    "create_note",
    "create_realm",
    "create_reminder",
    "create_search_mod",
    "create_sticker",
    "create_superlink",
    "define_word",
    "delete_audio_preset",
    "delete_clipboard_item",
    "delete_color",
    "delete_color_palette",
    "delete_command_history_item",
    "delete_custom_command",
    "delete_custom_emoji_name",
    "delete_custom_instant_send_action",
    "delete_realm",
    "delete_realm_icon",
    "delete_reminder",
    "delete_search_mod",
    "delete_sticker",
    "delete_superlink",
    "demonstrate_word",
    "disengage_chord_system",
    "edit_clipboard_item_text",
    "edit_custom_theme",
    "engage_chord_system",
    "evaluate_superlink",
    "exit_realm",
    "filter_clipboard_history_by_application",
    "filter_clipboard_history_by_domain",
    "filter_clipboard_history_by_type",
    "get_accent_color_hex",
    "get_active_realm_data",
    "get_all_applications_fuse",
    "get_all_applications_on_system",
    "get_all_colors_for_palette",
    "get_all_realms",
    "get_all_reminder_lists",
    "get_all_reminders",
    "get_all_search_mods",
    "get_all_superlinks",
    "get_apple_id_signed_in_status",
    "get_audio_device_list",
    "get_browser_control_permission_status",
    "get_clipboard_history_last_updated_time",
    "get_current_application",
    "get_custom_command_by_id",
    "get_custom_instant_send_actions_for_type",
    "get_device_retail_name",
    "get_drag_icon_path",
    "get_file_thumbnail",
    "get_folders",
    "get_hidden_items",
    "get_icon_from_path",
    "get_image_blob",
    "get_info",
    "get_macos_permissions_status",
    "get_macos_permissions_status_with_omit",
    "get_ps_list",
    "get_quicklook_thumbnail",
    "get_realm",
    "get_realm_bulk_flags",
    "get_realm_item_ids",
    "get_realm_items",
    "get_realm_triggers",
    "get_reminders_permission_status",
    "get_superlink_icon_path",
    "get_user_settings",
    "get_vantrel_app_info",
    "get_vantrel_version",
    "hide_item",
    "install_update",
    "load_all_apple_notes",
    "load_app_settings",
    "load_clipboard_history",
    "load_clipboard_history_page",
    "load_clipboard_history_source_list",
    "load_color_palettes",
    "load_command_history",
    "load_current_color_palette",
    "load_custom_emoji_names",
    "load_custom_instant_send_actions",
    "load_custom_themes",
    "load_instant_send_actions",
    "load_keyboard_shortcuts",
    "load_notes_vault",
    "load_one_apple_note",
    "load_one_custom_theme",
    "load_reminders_async",
    "load_reminders_in_background",
    "load_stickers",
    "load_vantrel_ignore_file",
    "mark_reminder_complete",
    "mark_reminder_incomplete",
    "navigate_to_folder",
    "notification_ready",
    "open_dialog",
    "open_external_link",
    "open_note",
    "open_reminder",
    "open_settings_interface",
    "open_settings_v2",
    "paste_emoji_text",
    "perform_instant_send_action",
    "pick_using_color_picker",
    "place_and_show_notification",
    "play_audio_file",
    "pop_to_root_search",
    "preview_file",
    "quietly_update_command",
    "quit_from_onboarding",
    "re_copy_clipboard_item",
    "read_filetools",
    "read_vantrel_settings_file",
    "recent_realm_docs",
    "register_shortcut",
    "reindex_vantrel",
    "reload_apple_shortcuts",
    "remove_all_external_hdd_from_search_index",
    "remove_realm_item",
    "remove_realm_trigger",
    "rename_clipboard_item",
    "rename_color",
    "rename_color_palette",
    "reorder_realm_item",
    "reorder_search_mods",
    "request_apple_notes_permission",
    "request_browser_automation",
    "request_contacts_permission",
    "request_macos_permission",
    "request_reminders_permission_status",
    "save_appearance_settings",
    "save_color",
    "save_custom_emoji_name",
    "save_hotkey",
    "save_last_color_palette",
    "save_last_viewed_colors",
    "save_realm_icon",
    "save_vantrel_ignore_file",
    "search_clipboard_history",
    "search_with_default_web_browser",
    "set_default_realm",
    "set_launcher_shortcut",
    "set_mode_force",
    "set_mode_in_main_proc",
    "set_realm_bulk_flag",
    "set_vanishable_off",
    "set_vanishable_on",
    "show_notification_window",
    "soulver_query",
    "toggle_ambidextrous",
    "unblock_revert",
    "unhide_item",
    "unregister_shortcut",
    "unstash_clipboard_airlock",
    "update_app_setting",
    "update_command_history",
    "update_current_custom_theme_in_main_proc",
    "update_custom_command",
    "update_realm",
    "update_realm_item_alias",
    "update_search_mod",
    "update_sticker",
    "update_superlink",
    "vantrel_search",
    "vantrel_ui_mount_complete",
    "view_all_realms",
    "write_filetools",
};

TEST(CommandNames, TableHoldsExactlyTheRegisteredNames) {
  // Stated as a number too, so that the list cannot grow or shrink unnoticed together with the
  // table.
  ASSERT_EQ(kExpected.size(), 206u);
  std::vector<std::string> table;
  for (const auto& entry : kCommandNames) table.emplace_back(entry.name);
  // Compares order as well as content, so new names must be put into the list in byte order, where
  // '_' sorts before the lowercase letters.
  EXPECT_EQ(table, kExpected);
  for (std::size_t i = 0; i < kCommandNames.size(); ++i) {
    // The look-up searches entries sorted by length first, then by words, but must return the
    // position in kCommandNames. "activate_audio_preset" has index 2 here, yet with 21 bytes it
    // stands behind all shorter names in the search table; returning the search position would
    // fail this check.
    auto found = find_command(kCommandNames[i].name);
    // Stops the test here because the next line reads the value.
    ASSERT_TRUE(found) << kCommandNames[i].name;
    EXPECT_EQ(*found, i) << kCommandNames[i].name;
  }
}

TEST(CommandNames, OnlyTheSixLongRunningCommandsAreAsync) {
  // A set, so the comparison below does not depend on table order. It fails both when a command is
  // wrongly marked Async and when one of the six loses the mark.
  std::set<std::string> async;
  for (const auto& entry : kCommandNames) {
    if (entry.mode == ThreadMode::Async) async.emplace(entry.name);
  }
  EXPECT_EQ(async, (std::set<std::string>{"create_reminder", "delete_reminder", "mark_reminder_complete",
                                          "mark_reminder_incomplete", "pick_using_color_picker", "soulver_query"}));
}

// Names of a wrong length and names of the right length fail in different places. "actio" has 5
// bytes and is refused by the length check, while "actions" with 7 is searched among names of 7
// bytes, never against "action". "Get_realm" has the same 9 bytes as the real name, so only the
// word comparison can tell them apart.
TEST(CommandNames, MatchingIsExactAndCaseSensitive) {
  const char* misses[] = {
      "Get_realm",
      "get_realm ",
      " get_realm",
      "GET_REALM",
      "opendialog",
      "Open_dialog",
      "open_dialog ",
      "open_dialogs",
      "open_dialo",
      "save_user_settings",
      "pick_color_from_screen",
      "play_audio_track",
      "",
      "actio",
      "actions",
      "plugin:event|listen",
      "open_settings_v3",
  };
  // The quotes in the message make leading and trailing blanks, and the empty name, visible.
  for (const char* name : misses) EXPECT_FALSE(find_command(name)) << '"' << name << '"';
  // The explicit length keeps the zero byte in the string; passed as a plain literal, the name
  // would end before it and be found. Names are told apart by length first, so 10 bytes are not
  // searched in the group of "get_realm", which has 9.
  EXPECT_FALSE(find_command(std::string("get_realm\0", 10)));
  // One byte over the longest allowed name, 41. The length check has to come before the search:
  // the group bounds end at index 42, and a length of 42 would read index 43.
  EXPECT_FALSE(find_command(std::string(42, 'a')));
  // Would need 512 words where the look-up's buffer holds 6, so it must be refused before any word
  // is loaded.
  EXPECT_FALSE(find_command(std::string(4096, 'x')));
}

TEST(CommandNames, ANameChangedInOneByteIsNotFound) {
  // Every byte position of every name, the last overlapping word included.
  std::set<std::string> names(kExpected.begin(), kExpected.end());
  // For "get_realm" the two words cover bytes 0-7 and 1-8. A change at byte 8 shows only in the
  // last word and one at byte 0 only in the first, so a look-up that skipped either word would
  // find a changed name.
  for (const auto& name : kExpected) {
    for (std::size_t i = 0; i < name.size(); ++i) {
      std::string changed = name;
      // Moves the byte up by one, except 'z', which goes down to 'y'. The length stays the same,
      // so the length check cannot catch the change: "action" becomes "bction", then "adtion", and
      // so on.
      changed[i] = changed[i] == 'z' ? 'y' : static_cast<char>(changed[i] + 1);
      // If the change happens to produce another listed name, finding it is correct, so that case
      // is left out.
      if (names.count(changed)) continue;
      EXPECT_FALSE(find_command(changed)) << changed;
    }
  }
}

}  // namespace
}  // namespace commands
