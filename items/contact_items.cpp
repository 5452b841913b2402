/*
 * Imports contacts into the item index and answers whether an Apple ID is signed in. The import
 * passes the sign-in check, runs the companion program, and then takes the writer's lock until the
 * end. For each contact it picks a name, stores the photo as a file, and adds a document that
 * holds the file's path as its icon. One commit and one reader reload at the end make all of them
 * visible. The sign-in check also serves the status command, which accepts a usable reminders
 * store instead.
 */
#include "items/contact_items.h"

#include <array>
#include <iostream>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "items/companion_programs.h"
#include "items/name_derivations.h"
#include "platform/atomic_file.h"
#include "platform/image_thumbnail.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/reminders_store.h"
#include "sorvane/sorvane.h"

namespace items {
namespace {

using nlohmann::json;

constexpr int kPhotoSide = 128;
constexpr float kPhotoQuality = 75;

// Member `key` when it is a string, trimmed; else the empty text.
std::string trimmed_member(const json& contact, const char* key) {
  auto it = contact.find(key);
  return it != contact.end() && it->is_string() ? trim_whitespace(it->get_ref<const std::string&>()) : std::string();
}

// The value of each Base64 character, -1 for any other byte.
constexpr std::array<int, 256> kBase64Values = [] {
  // One slot for each possible byte, so any input character can be looked up without a range
  // check. Indexes go through unsigned char because a plain char may be negative.
  std::array<int, 256> values{};
  values.fill(-1);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i) values[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  return values;
}();

// Strict Base64: padded text must end in the canonical "=" signs, unpadded
// text must have none; the bits past the last byte must be zero.
sorvane::Result<std::string> vcard_base64_decode(std::string_view text, bool padded) {
  // From here on, length counts the characters before the padding.
  size_t length = text.size();
  if (padded) {
    if (length % 4 != 0) return sorvane::err(std::string("Invalid input length"));
    while (length > 0 && length + 2 >= text.size() && text[length - 1] == '=') --length;
    if (length > 0 && text[length - 1] == '=') return sorvane::err(std::string("Invalid padding"));
  }
  // A single left-over character carries only 6 bits, too few for a byte.
  if (length % 4 == 1) return sorvane::err(std::string("Invalid input length"));
  // The number of "=" signs that fill the last group: 2 after 2 characters, 1 after 3, and 0 after
  // a full group, where the outer remainder turns 4 into 0.
  if (padded && (text.size() - length) != (4 - length % 4) % 4) return sorvane::err(std::string("Invalid padding"));
  std::string out;
  out.reserve(length / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int count = 0;
  for (size_t i = 0; i < length; ++i) {
    const int value = kBase64Values[static_cast<unsigned char>(text[i])];
    if (value < 0) return sorvane::err("Invalid symbol at offset " + std::to_string(i));
    // Four characters of 6 bits make three bytes: "TWFu" gives 19, 22, 5 and 46, together
    // 0x4D616E, which is written out as "Man". The casts keep the low 8 bits of each shift.
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    if (++count == 4) {
      out.push_back(static_cast<char>(bits >> 16));
      out.push_back(static_cast<char>(bits >> 8));
      out.push_back(static_cast<char>(bits));
      bits = 0;
      count = 0;
    }
  }
  // Two characters hold 12 bits, one byte and 4 spare bits: "TQ" gives 0x4D0, so "M". "TR" gives
  // 0x4D1 and is refused, so that each byte string has just one accepted spelling.
  if (count == 2) {
    if (bits & 0xF) return sorvane::err("Invalid last symbol at offset " + std::to_string(length - 1));
    out.push_back(static_cast<char>(bits >> 4));
  } else if (count == 3) {
    // Three characters hold 18 bits, two bytes and 2 spare bits: "TWE" gives "Ma".
    if (bits & 0x3) return sorvane::err("Invalid last symbol at offset " + std::to_string(length - 1));
    out.push_back(static_cast<char>(bits >> 10));
    out.push_back(static_cast<char>(bits >> 2));
  }
  return out;
}

// The contact's icon: the photo file's path when the file exists after this
// run's attempt to write it, else empty.
std::string contact_icon(const json& contact, const std::filesystem::path& folder) {
  auto photo = contact.find("photo");
  // Without photo text the icon stays empty, even when an earlier run left a file for this
  // contact.
  if (photo == contact.end() || !photo->is_string() || photo->get_ref<const std::string&>().empty()) return {};
  const auto id = contact.find("id");
  const auto file_name = contact_photo_file_name(id != contact.end() ? *id : json());
  const std::filesystem::path path = file_name ? folder / *file_name : std::filesystem::path();
  // Decoded even when there is no file name, so a broken photo is still reported.
  auto bytes = decode_contact_photo(photo->get_ref<const std::string&>());
  if (!bytes) {
    std::cerr << "CONTACT_PHOTO_DECODE_ERR: " << bytes.error() << '\n';
  } else if (file_name) {
    // A picture that cannot be converted prints nothing here; the check for the file below decides
    // what happens.
    if (auto webp = platform::webp_thumbnail(*bytes, kPhotoSide, kPhotoQuality)) {
      if (auto written = platform::write_file_atomically(path, *webp); !written) {
        std::cerr << "CONTACT_PHOTO_ERR: " << written.error() << '\n';
      }
    }
  }
  if (!file_name) return {};
  std::error_code ignored;
  // Looks at the file rather than at the steps above, so any of them may fail. The error code
  // keeps the check from throwing; an error counts as a missing file.
  if (std::filesystem::exists(path, ignored)) return path.string();
  const std::string shown_id = id != contact.end() && id->is_string() ? id->get<std::string>() : "unknown";
  std::cerr << "CONTACT_ICON_MISSING: " << shown_id << " -> " << path.string() << '\n';
  return {};
}

// The name must be the one from contact_name, which is never empty. The id and phone are passed on
// as JSON values, null when absent, because nothing here checks that they are text.
sorvane::DefaultDocument contact_document(const SearchFields& f, const json& contact, const std::string& name,
                                          const std::string& icon) {
  auto member = [&contact](const char* key) {
    auto it = contact.find(key);
    return it != contact.end() ? *it : json();
  };
  const std::string lower = lower_cased(name);
  sorvane::DefaultDocument doc;
  doc.add_field_value(f.id, sorvane::json_value_to_document_value(doc, member("id")));
  doc.add_text(f.icon, icon);
  doc.add_i64(f.name_length, static_cast<std::int64_t>(name.size()));
  doc.add_text(f.name_raw, lower);
  doc.add_text(f.abbrev, lower_cased(capitals_and_digits(name)));
  doc.add_text(f.name, name);
  doc.add_text(f.type, "Apple Contact for " + name);
  doc.add_field_value(f.path, sorvane::json_value_to_document_value(doc, member("phone")));
  doc.add_text(f.kind, "Contact");
  doc.add_i64(f.usage, 2);
  // Later words of a name go into name_raw, not into words as for shortcuts: "Home Office" also
  // gives "office".
  for (const auto& suffix : name_word_suffixes(name)) doc.add_text(f.name_raw, lower_cased(suffix));
  return doc;
}

}  // namespace

bool is_apple_id_signed_in() {
  auto run = platform::run_program(
      {.program = "sh", .args = {"-c", "defaults read MobileMeAccounts Accounts | grep AccountID"}});
  // The exit status is not looked at; when grep finds nothing the output is empty, which already
  // means no.
  if (!run) return false;
  const std::string text = trim_whitespace(utf8_lossy(run->out));
  return !text.empty() && text.find("does not exist") == std::string::npos && text.find('@') != std::string::npos;
}

bool apple_id_signed_in_status(bool signed_in, bool reminders_store_usable, std::ostream& out) {
  const bool answer = signed_in || reminders_store_usable;
  out << "Apple ID signed in: " << (answer ? "true" : "false");
  if (!signed_in && reminders_store_usable) out << " (no Apple ID; the local reminders store is usable)";
  out << std::endl;
  return answer;
}

void bind_apple_id_command(commands::CommandRegistry& registry) {
  registry.bind<commands::args::GetAppleIdSignedInStatus>([] {
    const bool signed_in = is_apple_id_signed_in();
    // The store is probed only when there is no Apple ID, as it could not change the answer
    // otherwise.
    const bool store = !signed_in && platform::reminders_store_usable();
    return apple_id_signed_in_status(signed_in, store, std::cout);
  });
}

// Blank members count as missing because they are trimmed first: a first name of two blanks and a
// home phone " 555 " give "555".
std::optional<std::string> contact_name(const json& contact) {
  if (!contact.is_object()) return std::nullopt;
  const std::string first = trimmed_member(contact, "first_name");
  const std::string last = trimmed_member(contact, "last_name");
  if (!first.empty() && !last.empty()) return first + " " + last;
  if (!first.empty()) return first;
  if (!last.empty()) return last;
  for (const char* key : {"mobile_phone", "home_phone", "email"}) {
    std::string value = trimmed_member(contact, key);
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

std::optional<std::string> contact_photo_file_name(const json& id) {
  if (!id.is_string()) return std::nullopt;
  std::string name = id.get<std::string>();
  // The id becomes part of a path, so a slash could lead out of the folder.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  // An id "AB:12" gives "AB_12.webp".
  for (char& c : name) {
    if (c == ':') c = '_';
  }
  return name + ".webp";
}

sorvane::Result<std::string> decode_contact_photo(std::string_view text) {
  // Padded text fails this first reading at its "=" sign and gets its second chance below. "TQ"
  // passes here, "TQ==" passes below, and "TQ=" fails both with "Invalid input length".
  if (auto unpadded = vcard_base64_decode(text, false)) return unpadded;
  return vcard_base64_decode(text, true);
}

void index_contacts(const ItemIndexCells& cells) {
  if (!is_apple_id_signed_in()) {
    std::cout << "CONTACTS_ERR: Cannot get contacts without being signed into Apple" << std::endl;
    return;
  }
  // Runs before the writer's lock is taken, so other writers need not wait for the program.
  auto run = run_companion("cardexport");
  if (!run || !run->status.success()) return;
  // Invalid UTF-8 is replaced before parsing, so one bad byte in a name does not cost the whole
  // list.
  const json contacts = json::parse(utf8_lossy(run->out), nullptr, false);
  if (contacts.is_discarded()) return;

  const SearchFields* fields = cells.search_fields();
  IndexWriterCell* writer = cells.index_writer();
  if (!fields || !writer || !cells.item_index()) return;
  // Held to the end of the method, photos included; the reader's lock is taken inside it, so code
  // that needs both must take the writer's first.
  std::lock_guard hold(writer->lock);
  // Without this folder the contacts are still added, just without icons.
  auto folder = platform::paths().resolve(platform::Folder::AppData, ".contacts");
  if (folder) {
    std::error_code ignored;
    std::filesystem::create_directories(*folder, ignored);
  }
  if (!contacts.is_array()) {
    std::cout << "CONTACTS_LOAD_ERR: Incorrect type" << std::endl;
    return;
  }
  // This pass adds documents and deletes none, so calling it again on the same index would add the
  // contacts twice.
  for (const auto& contact : contacts) {
    const auto name = contact_name(contact);
    if (!name) continue;
    const std::string icon = folder ? contact_icon(contact, *folder) : std::string();
    // One contact that cannot be added does not stop the others.
    if (auto added = writer->writer.add_document(contact_document(*fields, contact, *name, icon)); !added) {
      std::cerr << "Error adding Contact: " << added.error().display() << '\n';
    }
  }
  (void)writer->writer.commit();
  if (auto* reader = cells.search_reader()) {
    // Locked exclusively, so that no search uses the reader while it changes.
    std::unique_lock lock(reader->lock);
    (void)reader->reader.reload();
  }
}

}  // namespace items
