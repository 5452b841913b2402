#pragma once

// JsonReader over a DOM value, so that one record reader serves both text and
// values built in memory. Errors carry no position. The value must outlive
// the reader.

#include <cstddef>
#include <vector>

#include "sorvane-common/json_reader.h"

namespace sorvane {

class JsonValueReader final : public JsonReader {
 public:
  explicit JsonValueReader(const nlohmann::json& value) : next_(&value) {}

  Result<JsonPeek> peek() override;
  Result<JsonScalar> read_scalar() override;
  Result<void> begin_array() override;
  Result<bool> next_element() override;
  Result<void> begin_object() override;
  Result<bool> next_key(std::string& key) override;
  Result<void> skip_value() override;
  Result<JsonCapture> capture() override;
  Result<nlohmann::json> read_value() override;
  std::string error(std::string_view message) const override { return std::string(message); }

 private:
  struct Frame {
    const nlohmann::json* container;
    nlohmann::json::const_iterator it;
  };
  // The value to be read next; null once it has been consumed.
  const nlohmann::json* next_;
  std::vector<Frame> frames_;
};

}  // namespace sorvane
