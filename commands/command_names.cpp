#include "commands/command_names.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace commands {
namespace {

constexpr std::array<CommandName, kCommandCount> kNames = {{
    CommandName{"action", ThreadMode::Main},
    CommandName{"activate", ThreadMode::Main},
    CommandName{"activate_audio_preset", ThreadMode::Main},
    CommandName{"activate_realm_from_renderer", ThreadMode::Main},
    CommandName{"add_external_hdd_to_search_index", ThreadMode::Main},
    CommandName{"add_folder_with_children_to_realm", ThreadMode::Main},
    CommandName{"add_realm_item", ThreadMode::Main},
    CommandName{"add_realm_trigger", ThreadMode::Main},
    CommandName{"all_custom_commands", ThreadMode::Main},
    CommandName{"alt_vezo_search", ThreadMode::Main},
    CommandName{"auto_paste_clipboard_item", ThreadMode::Main},
    CommandName{"begin_indexing_while_onboarding", ThreadMode::Main},
    CommandName{"block_revert", ThreadMode::Main},
    CommandName{"browser_action", ThreadMode::Main},
    CommandName{"bulk_add_realm_items", ThreadMode::Main},
    CommandName{"cancel_vantrel_media_download", ThreadMode::Main},
    CommandName{"change_root_search_function", ThreadMode::Main},
    CommandName{"check_for_whats_new", ThreadMode::Main},
    CommandName{"check_item_in_realm", ThreadMode::Main},
    CommandName{"clear_alt_vezo", ThreadMode::Main},
    CommandName{"clear_clipboard_history", ThreadMode::Main},
    CommandName{"clear_color_history", ThreadMode::Main},
    CommandName{"clear_default_realm", ThreadMode::Main},
    CommandName{"clear_realm_items", ThreadMode::Main},
    CommandName{"clear_soulver", ThreadMode::Main},
    CommandName{"close_dialog", ThreadMode::Main},
    CommandName{"close_file_preview", ThreadMode::Main},
    CommandName{"close_file_preview_and_restore_focus", ThreadMode::Main},
    CommandName{"complete_onboarding", ThreadMode::Main},
    CommandName{"connect_audio_device", ThreadMode::Main},
    CommandName{"copy_to_clipboard", ThreadMode::Main},
    CommandName{"create_audio_preset", ThreadMode::Main},
    CommandName{"create_color_palette", ThreadMode::Main},
    CommandName{"create_custom_command", ThreadMode::Main},
    CommandName{"create_custom_instant_send_action", ThreadMode::Main},
    CommandName{"create_custom_theme", ThreadMode::Main},
    CommandName{"create_ephemeral_note", ThreadMode::Main},
    CommandName{"create_note", ThreadMode::Main},
    CommandName{"create_realm", ThreadMode::Main},
    CommandName{"create_reminder", ThreadMode::Async},
    CommandName{"create_search_mod", ThreadMode::Main},
    CommandName{"create_sticker", ThreadMode::Main},
    CommandName{"create_superlink", ThreadMode::Main},
    CommandName{"define_word", ThreadMode::Main},
    CommandName{"delete_audio_preset", ThreadMode::Main},
    CommandName{"delete_clipboard_item", ThreadMode::Main},
    CommandName{"delete_color", ThreadMode::Main},
    CommandName{"delete_color_palette", ThreadMode::Main},
    CommandName{"delete_command_history_item", ThreadMode::Main},
    CommandName{"delete_custom_command", ThreadMode::Main},
    CommandName{"delete_custom_emoji_name", ThreadMode::Main},
    CommandName{"delete_custom_instant_send_action", ThreadMode::Main},
    CommandName{"delete_realm", ThreadMode::Main},
    CommandName{"delete_realm_icon", ThreadMode::Main},
    CommandName{"delete_reminder", ThreadMode::Async},
    CommandName{"delete_search_mod", ThreadMode::Main},
    CommandName{"delete_sticker", ThreadMode::Main},
    CommandName{"delete_superlink", ThreadMode::Main},
    CommandName{"demonstrate_word", ThreadMode::Main},
    CommandName{"disengage_chord_system", ThreadMode::Main},
    CommandName{"edit_clipboard_item_text", ThreadMode::Main},
    CommandName{"edit_custom_theme", ThreadMode::Main},
    CommandName{"engage_chord_system", ThreadMode::Main},
    CommandName{"evaluate_superlink", ThreadMode::Main},
    CommandName{"exit_realm", ThreadMode::Main},
    CommandName{"filter_clipboard_history_by_application", ThreadMode::Main},
    CommandName{"filter_clipboard_history_by_domain", ThreadMode::Main},
    CommandName{"filter_clipboard_history_by_type", ThreadMode::Main},
    CommandName{"get_accent_color_hex", ThreadMode::Main},
    CommandName{"get_active_realm_data", ThreadMode::Main},
    CommandName{"get_all_applications_fuse", ThreadMode::Main},
    CommandName{"get_all_applications_on_system", ThreadMode::Main},
    CommandName{"get_all_colors_for_palette", ThreadMode::Main},
    CommandName{"get_all_realms", ThreadMode::Main},
    CommandName{"get_all_reminder_lists", ThreadMode::Main},
    CommandName{"get_all_reminders", ThreadMode::Main},
    CommandName{"get_all_search_mods", ThreadMode::Main},
    CommandName{"get_all_superlinks", ThreadMode::Main},
    CommandName{"get_apple_id_signed_in_status", ThreadMode::Main},
    CommandName{"get_audio_device_list", ThreadMode::Main},
    CommandName{"get_browser_control_permission_status", ThreadMode::Main},
    CommandName{"get_clipboard_history_last_updated_time", ThreadMode::Main},
    CommandName{"get_current_application", ThreadMode::Main},
    CommandName{"get_custom_command_by_id", ThreadMode::Main},
    CommandName{"get_custom_instant_send_actions_for_type", ThreadMode::Main},
    CommandName{"get_device_retail_name", ThreadMode::Main},
    CommandName{"get_drag_icon_path", ThreadMode::Main},
    CommandName{"get_file_thumbnail", ThreadMode::Main},
    CommandName{"get_folders", ThreadMode::Main},
    CommandName{"get_hidden_items", ThreadMode::Main},
    CommandName{"get_icon_from_path", ThreadMode::Main},
    CommandName{"get_image_blob", ThreadMode::Main},
    CommandName{"get_info", ThreadMode::Main},
    CommandName{"get_macos_permissions_status", ThreadMode::Main},
    CommandName{"get_macos_permissions_status_with_omit", ThreadMode::Main},
    CommandName{"get_ps_list", ThreadMode::Main},
    CommandName{"get_quicklook_thumbnail", ThreadMode::Main},
    CommandName{"get_realm", ThreadMode::Main},
    CommandName{"get_realm_bulk_flags", ThreadMode::Main},
    CommandName{"get_realm_item_ids", ThreadMode::Main},
    CommandName{"get_realm_items", ThreadMode::Main},
    CommandName{"get_realm_triggers", ThreadMode::Main},
    CommandName{"get_reminders_permission_status", ThreadMode::Main},
    CommandName{"get_superlink_icon_path", ThreadMode::Main},
    CommandName{"get_user_settings", ThreadMode::Main},
    CommandName{"get_vantrel_app_info", ThreadMode::Main},
    CommandName{"get_vantrel_version", ThreadMode::Main},
    CommandName{"hide_item", ThreadMode::Main},
    CommandName{"install_update", ThreadMode::Main},
    CommandName{"load_all_apple_notes", ThreadMode::Main},
    CommandName{"load_app_settings", ThreadMode::Main},
    CommandName{"load_clipboard_history", ThreadMode::Main},
    CommandName{"load_clipboard_history_page", ThreadMode::Main},
    CommandName{"load_clipboard_history_source_list", ThreadMode::Main},
    CommandName{"load_color_palettes", ThreadMode::Main},
    CommandName{"load_command_history", ThreadMode::Main},
    CommandName{"load_current_color_palette", ThreadMode::Main},
    CommandName{"load_custom_emoji_names", ThreadMode::Main},
    CommandName{"load_custom_instant_send_actions", ThreadMode::Main},
    CommandName{"load_custom_themes", ThreadMode::Main},
    CommandName{"load_instant_send_actions", ThreadMode::Main},
    CommandName{"load_keyboard_shortcuts", ThreadMode::Main},
    CommandName{"load_notes_vault", ThreadMode::Main},
    CommandName{"load_one_apple_note", ThreadMode::Main},
    CommandName{"load_one_custom_theme", ThreadMode::Main},
    CommandName{"load_reminders_async", ThreadMode::Main},
    CommandName{"load_reminders_in_background", ThreadMode::Main},
    CommandName{"load_stickers", ThreadMode::Main},
    CommandName{"load_vantrel_ignore_file", ThreadMode::Main},
    CommandName{"mark_reminder_complete", ThreadMode::Async},
    CommandName{"mark_reminder_incomplete", ThreadMode::Async},
    CommandName{"navigate_to_folder", ThreadMode::Main},
    CommandName{"notification_ready", ThreadMode::Main},
    CommandName{"open_dialog", ThreadMode::Main},
    CommandName{"open_external_link", ThreadMode::Main},
    CommandName{"open_note", ThreadMode::Main},
    CommandName{"open_reminder", ThreadMode::Main},
    CommandName{"open_settings_interface", ThreadMode::Main},
    CommandName{"open_settings_v2", ThreadMode::Main},
    CommandName{"paste_emoji_text", ThreadMode::Main},
    CommandName{"perform_instant_send_action", ThreadMode::Main},
    CommandName{"pick_using_color_picker", ThreadMode::Async},
    CommandName{"place_and_show_notification", ThreadMode::Main},
    CommandName{"play_audio_file", ThreadMode::Main},
    CommandName{"pop_to_root_search", ThreadMode::Main},
    CommandName{"preview_file", ThreadMode::Main},
    CommandName{"quietly_update_command", ThreadMode::Main},
    CommandName{"quit_from_onboarding", ThreadMode::Main},
    CommandName{"re_copy_clipboard_item", ThreadMode::Main},
    CommandName{"read_filetools", ThreadMode::Main},
    CommandName{"read_vantrel_settings_file", ThreadMode::Main},
    CommandName{"recent_realm_docs", ThreadMode::Main},
    CommandName{"register_shortcut", ThreadMode::Main},
    CommandName{"reindex_vantrel", ThreadMode::Main},
    CommandName{"reload_apple_shortcuts", ThreadMode::Main},
    CommandName{"remove_all_external_hdd_from_search_index", ThreadMode::Main},
    CommandName{"remove_realm_item", ThreadMode::Main},
    CommandName{"remove_realm_trigger", ThreadMode::Main},
    CommandName{"rename_clipboard_item", ThreadMode::Main},
    CommandName{"rename_color", ThreadMode::Main},
    CommandName{"rename_color_palette", ThreadMode::Main},
    CommandName{"reorder_realm_item", ThreadMode::Main},
    CommandName{"reorder_search_mods", ThreadMode::Main},
    CommandName{"request_apple_notes_permission", ThreadMode::Main},
    CommandName{"request_browser_automation", ThreadMode::Main},
    CommandName{"request_contacts_permission", ThreadMode::Main},
    CommandName{"request_macos_permission", ThreadMode::Main},
    CommandName{"request_reminders_permission_status", ThreadMode::Main},
    CommandName{"save_appearance_settings", ThreadMode::Main},
    CommandName{"save_color", ThreadMode::Main},
    CommandName{"save_custom_emoji_name", ThreadMode::Main},
    CommandName{"save_hotkey", ThreadMode::Main},
    CommandName{"save_last_color_palette", ThreadMode::Main},
    CommandName{"save_last_viewed_colors", ThreadMode::Main},
    CommandName{"save_realm_icon", ThreadMode::Main},
    CommandName{"save_vantrel_ignore_file", ThreadMode::Main},
    CommandName{"search_clipboard_history", ThreadMode::Main},
    CommandName{"search_with_default_web_browser", ThreadMode::Main},
    CommandName{"set_default_realm", ThreadMode::Main},
    CommandName{"set_mode_force", ThreadMode::Main},
    CommandName{"set_mode_in_main_proc", ThreadMode::Main},
    CommandName{"set_realm_bulk_flag", ThreadMode::Main},
    CommandName{"set_vanishable_off", ThreadMode::Main},
    CommandName{"set_vanishable_on", ThreadMode::Main},
    CommandName{"show_notification_window", ThreadMode::Main},
    CommandName{"soulver_query", ThreadMode::Async},
    CommandName{"toggle_ambidextrous", ThreadMode::Main},
    CommandName{"unblock_revert", ThreadMode::Main},
    CommandName{"unhide_item", ThreadMode::Main},
    CommandName{"unregister_shortcut", ThreadMode::Main},
    CommandName{"unstash_clipboard_airlock", ThreadMode::Main},
    CommandName{"update_app_setting", ThreadMode::Main},
    CommandName{"update_command_history", ThreadMode::Main},
    CommandName{"update_current_custom_theme_in_main_proc", ThreadMode::Main},
    CommandName{"update_custom_command", ThreadMode::Main},
    CommandName{"update_realm", ThreadMode::Main},
    CommandName{"update_realm_item_alias", ThreadMode::Main},
    CommandName{"update_search_mod", ThreadMode::Main},
    CommandName{"update_sticker", ThreadMode::Main},
    CommandName{"update_superlink", ThreadMode::Main},
    CommandName{"vantrel_search", ThreadMode::Main},
    CommandName{"vantrel_ui_mount_complete", ThreadMode::Main},
    CommandName{"view_all_realms", ThreadMode::Main},
    CommandName{"write_filetools", ThreadMode::Main},
}};

constexpr std::size_t kMinLength = 6;
constexpr std::size_t kMaxLength = 41;
constexpr std::size_t kMaxWords = (kMaxLength + 7) / 8;

constexpr std::size_t word_count(std::size_t length) { return (length + 7) / 8; }

// Word `w` of a name of `length` bytes, little-endian: bytes [8w, 8w+8),
// except the last word, which is the name's last 8 bytes (overlapping the
// word before it). A name shorter than 8 bytes is one zero-padded word.
constexpr std::uint64_t word_at(std::string_view name, std::size_t w) {
  std::size_t start = w * 8;
  if (w + 1 == word_count(name.size()) && name.size() >= 8) start = name.size() - 8;
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < 8 && start + i < name.size(); ++i) {
    word |= std::uint64_t(static_cast<unsigned char>(name[start + i])) << (8 * i);
  }
  return word;
}

struct Entry {
  std::array<std::uint64_t, kMaxWords> words{};
  std::uint8_t length = 0;
  std::uint8_t index = 0;  // into kNames
};

constexpr bool entry_less(const Entry& a, const Entry& b) {
  if (a.length != b.length) return a.length < b.length;
  return a.words < b.words;
}

struct Table {
  std::array<Entry, kCommandCount> entries{};
  // Entries of length L are [first[L], first[L + 1]).
  std::array<std::uint16_t, kMaxLength + 2> first{};
};

constexpr Table build_table() {
  Table t;
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    auto name = kNames[i].name;
    Entry& e = t.entries[i];
    e.length = static_cast<std::uint8_t>(name.size());
    e.index = static_cast<std::uint8_t>(i);
    for (std::size_t w = 0; w < word_count(name.size()); ++w) e.words[w] = word_at(name, w);
  }
  std::sort(t.entries.begin(), t.entries.end(), entry_less);
  std::size_t at = 0;
  for (std::size_t length = 0; length <= kMaxLength + 1; ++length) {
    while (at < kCommandCount && t.entries[at].length < length) ++at;
    t.first[length] = static_cast<std::uint16_t>(at);
  }
  return t;
}

constexpr bool names_valid() {
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    auto name = kNames[i].name;
    if (name.size() < kMinLength || name.size() > kMaxLength) return false;
    if (i > 0 && !(kNames[i - 1].name < name)) return false;  // sorted, no repeats
  }
  return true;
}
static_assert(names_valid(), "command names must be 6 to 41 bytes, sorted and distinct");

constexpr Table kTable = build_table();

inline std::uint64_t load_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

}  // namespace

const std::array<CommandName, kCommandCount> kCommandNames = kNames;

std::optional<std::size_t> find_command(std::string_view name) noexcept {
  const std::size_t length = name.size();
  if (length < kMinLength || length > kMaxLength) return std::nullopt;
  std::array<std::uint64_t, kMaxWords> words{};
  const std::size_t count = word_count(length);
  if (length < 8) {
    for (std::size_t i = 0; i < length; ++i) words[0] |= std::uint64_t(static_cast<unsigned char>(name[i])) << (8 * i);
  } else {
    for (std::size_t w = 0; w + 1 < count; ++w) words[w] = load_word(name.data() + 8 * w);
    words[count - 1] = load_word(name.data() + length - 8);
  }
  std::size_t lo = kTable.first[length];
  std::size_t hi = kTable.first[length + 1];
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const auto& e = kTable.entries[mid];
    std::size_t w = 0;
    while (w < count && e.words[w] == words[w]) ++w;
    if (w == count) return e.index;
    if (e.words[w] < words[w]) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return std::nullopt;
}

}  // namespace commands
