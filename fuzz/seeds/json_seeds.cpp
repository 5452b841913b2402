/*
 * Builds the seeds of the "json" target and appends them to out as one entry. The first two
 * documents are spelled out call by call through a JsonWriter, one pretty and one compact, and the
 * third is parsed from text and written again. Every begin needs its matching end before take()
 * hands the text over.
 */
#include "sorvane-common/json.h"
#include "fuzz/seeds/seeds.h"

namespace fuzz_seeds {

void add_json_seeds(std::vector<TargetSeeds>& out) {
  TargetSeeds json{"json", {}};
  sorvane::JsonWriter w(sorvane::JsonStyle::Pretty);
  w.begin_object();
  w.key("flag");
  w.value(true);
  w.key("name");
  w.value("caf\xc3\xa9 \"quoted\"\n");
  w.key("number");
  w.value(-1.5e-7);
  w.key("items");
  w.begin_array();
  w.begin_object();
  w.key("small");
  w.value(200);
  w.key("signed");
  w.value(-9223372036854775807LL);
  w.end_object();
  w.begin_array();
  w.value(7);
  w.null();
  w.end_array();
  w.end_array();
  w.key("note");
  w.null();
  w.key("kind");
  w.value("beta");
  w.key("either");
  w.value("text");
  w.end_object();
  json.seeds.emplace_back("record.json", w.take());

  sorvane::JsonWriter positional(sorvane::JsonStyle::Compact);
  positional.begin_array();
  positional.value(false);
  positional.value("");
  // The largest unsigned 64-bit number, which no signed 64-bit integer can hold.
  positional.value(18446744073709551615ULL);
  positional.begin_array();
  positional.end_array();
  positional.null();
  positional.begin_object();
  positional.key("gamma");
  positional.begin_object();
  positional.end_object();
  positional.end_object();
  positional.value(3);
  positional.end_array();
  json.seeds.emplace_back("positional.json", positional.take());

  json.seeds.emplace_back(
      "escapes.json",
      sorvane::write_json_compact(nlohmann::json::parse(R"({"\u0001\ud83d\ude00":[1e300,-0.0,{"":[[[]]]}]})")));
  out.push_back(std::move(json));
}

}  // namespace fuzz_seeds
