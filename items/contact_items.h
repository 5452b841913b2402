#pragma once
// The address book's people as launcher items of kind "Contact", read once
// per run from the companion program "cardexport" (a JSON array of contact
// objects), each with its photo stored as a 128 x 128 WebP file in the
// application data's ".contacts" folder.
#include <filesystem>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "items/item_index_cells.h"
#include "sorvane-common/result.h"

namespace items {

// Whether an Apple ID is signed in: the output of
//   sh -c "defaults read MobileMeAccounts Accounts | grep AccountID"
// trimmed, not empty, without "does not exist" and with an "@". False when
// the shell cannot run (and on a system without `defaults`).
bool is_apple_id_signed_in();

// The answer of `get_apple_id_signed_in_status`, which opens the reminders
// views: true when an Apple ID is signed in or, since the reminders here
// live in a local store, when that store is usable. Prints
// "Apple ID signed in: <answer>", naming the store when it decided.
bool apple_id_signed_in_status(bool signed_in, bool reminders_store_usable, std::ostream& out);

// Binds `get_apple_id_signed_in_status` (no arguments; replies the answer
// above for this machine).
void bind_apple_id_command(commands::CommandRegistry& registry);

// The name a contact is shown under: the trimmed first and last names
// joined by a blank, or the one of them there is, or else the first
// non-blank of mobile_phone, home_phone and email, trimmed. None: the
// contact is left out.
std::optional<std::string> contact_name(const nlohmann::json& contact);

// The photo file's name for a contact id: the id with ":" replaced by "_",
// then ".webp". None for an id that would leave the folder or is no file
// name ("/" or NUL in it, "." or ".."), and for a contact without a text id:
// such contacts get no photo file, so no two contacts share one.
std::optional<std::string> contact_photo_file_name(const nlohmann::json& id);

// Base64 (standard alphabet) accepted without padding or with exactly the
// canonical padding; the error of the padded reading otherwise.
sorvane::Result<std::string> decode_contact_photo(std::string_view text);

// The contact pass: nothing unless an Apple ID is signed in ("CONTACTS_ERR:
// Cannot get contacts without being signed into Apple" on standard output)
// and cardexport runs and prints JSON. Holds INDEX_WRITER from the first
// contact through the photos to the commit and the reader reload.
//   CONTACTS_LOAD_ERR: Incorrect type      (standard output) not an array;
//                                          nothing committed
//   CONTACT_PHOTO_DECODE_ERR: <error>      the photo is not Base64
//   CONTACT_PHOTO_ERR: <error>             the photo file cannot be written
//   CONTACT_ICON_MISSING: <id> -> <path>   no photo file in the end
//   Error adding Contact: <error>
// (standard error unless said). A photo file of an earlier run serves when
// this run's photo cannot be made.
void index_contacts(const ItemIndexCells& cells = item_index_cells());

}  // namespace items
