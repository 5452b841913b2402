#pragma once
// The reply functions every handler answers with. Each takes the request by
// value: answering consumes it.
//
// A success travels to the page as compact JSON text (no spaces or line
// breaks; objects with keys in byte order) and resolves the call; a failure
// rejects the call with its JSON value (in practice a string). Failures a
// command detects in its body normally travel as a success carrying
// runtime::error_reply(...) or the command's own {"error", "success": false}.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/command_request.h"
#include "commands/reply_types.h"
#include "sorvane-common/result.h"

namespace commands {

// Success with a JSON value, or failure with a JSON value.
using CommandOutcome = sorvane::Result<nlohmann::json, nlohmann::json>;

// Success: the value as compact JSON text. When the value cannot be written
// as JSON text (a string holding bytes that are not UTF-8), the call is
// rejected with the writer's message instead.
void respond_json(CommandRequest request, CommandOutcome outcome);

// Success with a JSON string, or null when the text is absent (paths and
// encoded images); failure as respond_json.
void reply_json_value(CommandRequest request, sorvane::Result<std::optional<std::string>, nlohmann::json> outcome);

// Success with the JSON text "null", for commands that return nothing.
void reply_null(CommandRequest request);

// The compact JSON text of a reply, or the writer's message.
sorvane::Result<std::string> reply_text(const nlohmann::json& value);

}  // namespace commands
