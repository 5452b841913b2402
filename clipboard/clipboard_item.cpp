/*
 * Builds a ClipboardItem from a database row or from JSON, and writes it out as JSON. The row
 * reader looks each column up by name in a table of RowField entries, whose callbacks check the
 * SQLite type and store the value in the item; afterwards it checks that the required fields were
 * filled. The JSON reader hands the same 24 fields to sorvane's record reader. Both readers take
 * file_path as a second name for path, while the writer gives path alone. A new field has to be
 * added to the writer and to both readers.
 */
#include <array>
#include <functional>
#include <limits>

#include "clipboard/clipboard.h"

namespace clipboard {

namespace {

// An empty optional becomes JSON null, so its key stays in the object instead of dropping out.
template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// How one column's value is read into a field.
using ColumnRead = std::function<sorvane::Result<void>(const mdb::Row& row, int index)>;

// Ties a column name to the item field it fills. `required` is about the column being present in
// the row; whether NULL is accepted is up to `read`. The callback holds a reference to the field,
// so the item must stay in place as long as the entry is used.
struct RowField {
  std::string_view name;
  bool required;
  ColumnRead read;
};

std::string storage_class(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "integer";
    case SQLITE_FLOAT: return "real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "blob";
    // SQLite has five storage classes, so what is left here is NULL.
    default: return "null";
  }
}

// Text '7' in an integer column gives "invalid type for column `id`: text, expected i64". The name
// comes from the row itself, so a path read under its second name is reported as file_path.
sorvane::Err<std::string> type_error(const mdb::Row& row, int index, std::string_view wanted) {
  return sorvane::err("invalid type for column `" + std::string(row.column_name(index)) +
                      "`: " + storage_class(row.column_type(index)) + ", expected " + std::string(wanted));
}

RowField signed_field(std::string_view name, std::int64_t& target) {
  return {name, true, [&target](const mdb::Row& row, int index) -> sorvane::Result<void> {
            // The class is checked first because SQLite's column functions convert quietly: text
            // '7' would otherwise read as the number 7.
            if (row.column_type(index) != SQLITE_INTEGER) return type_error(row, index, "i64");
            target = row.column_int(index);
            return sorvane::ok();
          }};
}
RowField text_field(std::string_view name, std::string& target) {
  return {name, true, [&target](const mdb::Row& row, int index) -> sorvane::Result<void> {
            // NULL is a storage class of its own, so it is refused here along with numbers and
            // blobs.
            if (row.column_type(index) != SQLITE_TEXT) return type_error(row, index, "a string");
            target = row.column_text(index);
            return sorvane::ok();
          }};
}
RowField optional_text_field(std::string_view name, std::optional<std::string>& target) {
  return {name, false, [&target](const mdb::Row& row, int index) -> sorvane::Result<void> {
            // The comma runs the reset first and then returns ok: NULL is a valid value that
            // empties the field.
            if (row.is_null(index)) return target.reset(), sorvane::ok();
            if (row.column_type(index) != SQLITE_TEXT) return type_error(row, index, "a string");
            target = row.column_text(index);
            return sorvane::ok();
          }};
}
// Any number other than zero is true, so 2 and 0.5 both read as true. NULL and text are errors,
// even though the target is a plain flag.
RowField bool_field(std::string_view name, bool& target) {
  return {name, true, [&target](const mdb::Row& row, int index) -> sorvane::Result<void> {
            const int type = row.column_type(index);
            if (type == SQLITE_INTEGER) {
              target = row.column_int(index) != 0;
            } else if (type == SQLITE_FLOAT) {
              target = row.column_real(index) != 0.0;
            } else {
              return type_error(row, index, "a boolean");
            }
            return sorvane::ok();
          }};
}
RowField optional_u32_field(std::string_view name, std::optional<std::uint32_t>& target) {
  return {name, false, [&target](const mdb::Row& row, int index) -> sorvane::Result<void> {
            if (row.is_null(index)) return target.reset(), sorvane::ok();
            if (row.column_type(index) != SQLITE_INTEGER) return type_error(row, index, "u32");
            const std::int64_t value = row.column_int(index);
            // Checked while still 64 bits wide, since the cast below would wrap: 4294967296 would
            // become 0, and -1 would become 4294967295. Both ends, 0 and 4294967295, are accepted.
            if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
              return sorvane::err("invalid value for column `" + std::string(row.column_name(index)) +
                                  "`: " + std::to_string(value) + ", expected u32");
            }
            target = static_cast<std::uint32_t>(value);
            return sorvane::ok();
          }};
}
// Takes the full 64-bit range, negative values included, so it needs no range check after the type
// check.
RowField optional_signed_field(std::string_view name, std::optional<std::int64_t>& target) {
  return {name, false, [&target](const mdb::Row& row, int index) -> sorvane::Result<void> {
            if (row.is_null(index)) return target.reset(), sorvane::ok();
            if (row.column_type(index) != SQLITE_INTEGER) return type_error(row, index, "i64");
            target = row.column_int(index);
            return sorvane::ok();
          }};
}

}  // namespace

// All 24 keys are written, the empty ones as null.
nlohmann::json ClipboardItem::serialize() const {
  // nlohmann::json keeps object keys sorted: the text lists them in byte order.
  return {{"id", id},
          {"content", or_null(content)},
          {"rich_text_content", or_null(rich_text_content)},
          {"ocr_text", or_null(ocr_text)},
          {"name", or_null(name)},
          {"source", or_null(source)},
          {"source_app_id", or_null(source_app_id)},
          {"domain", or_null(domain)},
          {"link", link},
          {"syntax", or_null(syntax)},
          {"type", type},
          {"pinned", pinned},
          {"deleted", deleted},
          {"link_resolved", link_resolved},
          {"uat", uat},
          {"file_type", or_null(file_type)},
          {"path", or_null(path)},
          {"og_desc", or_null(og_desc)},
          {"og_image", or_null(og_image)},
          {"og_title", or_null(og_title)},
          {"favicon", or_null(favicon)},
          {"file_width", or_null(file_width)},
          {"file_height", or_null(file_height)},
          {"category_id", or_null(category_id)}};
}

// The order of this list matters: an item may also arrive as a JSON array, whose elements are
// matched to the fields by position. Moving a line changes what such an array means.
sorvane::Result<void> read_json(sorvane::JsonReader& reader, ClipboardItem& item) {
  using sorvane::optional_field;
  using sorvane::required_field;
  // Made apart from the list so that the alias can be set on it. An object with both names is
  // refused as a duplicate of path.
  sorvane::JsonField path = optional_field("path", item.path);
  path.alias = "file_path";
  return sorvane::read_record(reader, "ClipboardItem",
                              {required_field("id", item.id),
                               optional_field("content", item.content),
                               optional_field("rich_text_content", item.rich_text_content),
                               optional_field("ocr_text", item.ocr_text),
                               optional_field("name", item.name),
                               optional_field("source", item.source),
                               optional_field("source_app_id", item.source_app_id),
                               optional_field("domain", item.domain),
                               required_field("link", item.link),
                               optional_field("syntax", item.syntax),
                               required_field("type", item.type),
                               required_field("pinned", item.pinned),
                               required_field("deleted", item.deleted),
                               required_field("link_resolved", item.link_resolved),
                               required_field("uat", item.uat),
                               optional_field("file_type", item.file_type),
                               path,
                               optional_field("og_desc", item.og_desc),
                               optional_field("og_image", item.og_image),
                               optional_field("og_title", item.og_title),
                               optional_field("favicon", item.favicon),
                               optional_field("file_width", item.file_width),
                               optional_field("file_height", item.file_height),
                               optional_field("category_id", item.category_id)});
}

sorvane::Result<ClipboardItem> ClipboardItem::deserialize(const nlohmann::json& value) {
  return sorvane::read_json_value<ClipboardItem>(value);
}

sorvane::Result<ClipboardItem> clipboard_item_from_row(const mdb::Row& row) {
  ClipboardItem item;
  // Columns are matched by name, so the order here does not have to follow the query. It does
  // decide which missing field is named first: a row without id and uat reports id. The entries
  // refer to `item`, which must not move before the loops are done.
  const std::array<RowField, 24> fields = {
      signed_field("id", item.id),
      optional_text_field("content", item.content),
      optional_text_field("rich_text_content", item.rich_text_content),
      optional_text_field("ocr_text", item.ocr_text),
      optional_text_field("name", item.name),
      optional_text_field("source", item.source),
      optional_text_field("source_app_id", item.source_app_id),
      optional_text_field("domain", item.domain),
      bool_field("link", item.link),
      optional_text_field("syntax", item.syntax),
      text_field("type", item.type),
      bool_field("pinned", item.pinned),
      bool_field("deleted", item.deleted),
      bool_field("link_resolved", item.link_resolved),
      signed_field("uat", item.uat),
      optional_text_field("file_type", item.file_type),
      optional_text_field("path", item.path),
      optional_text_field("og_desc", item.og_desc),
      optional_text_field("og_image", item.og_image),
      optional_text_field("og_title", item.og_title),
      optional_text_field("favicon", item.favicon),
      optional_u32_field("file_width", item.file_width),
      optional_u32_field("file_height", item.file_height),
      optional_signed_field("category_id", item.category_id),
  };
  // Runs parallel to `fields`: the same index means the same field.
  std::array<bool, 24> filled{};
  for (int index = 0; index < row.column_count(); ++index) {
    std::string_view column = row.column_name(index);
    // Renamed before the lookup, so both names count as one field and a row that has both fails as
    // a duplicate.
    if (column == "file_path") column = "path";
    // The search ends at fields.size() when no name fits.
    std::size_t field = 0;
    while (field < fields.size() && fields[field].name != column) ++field;
    if (field == fields.size()) continue;  // webpage and other columns without a field
    // A query may return one column name twice. This comes before the read, so that the second
    // value does not silently replace the first.
    if (filled[field]) return sorvane::err("duplicate field `" + std::string(column) + "`");
    SORVANE_TRY(fields[field].read(row, index));
    // Set for NULL as well: what counts is that the column was there.
    filled[field] = true;
  }
  // Can run only once every column has been seen. Optional fields without a column keep the value
  // they have in a new item.
  for (std::size_t field = 0; field < fields.size(); ++field) {
    if (fields[field].required && !filled[field]) {
      return sorvane::err("missing field `" + std::string(fields[field].name) + "`");
    }
  }
  return item;
}

}  // namespace clipboard
