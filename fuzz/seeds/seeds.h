#pragma once
// The seed inputs of each fuzz target, made by the project's own writers.
#include <string>
#include <utility>
#include <vector>

namespace fuzz_seeds {

struct TargetSeeds {
  std::string name;                                        // the target: corpus/<name>/
  std::vector<std::pair<std::string, std::string>> seeds;  // file name, bytes
};

std::vector<TargetSeeds> all_seeds();

// One function per group of targets (seeds/<group>_seeds.cpp).
void add_json_seeds(std::vector<TargetSeeds>& out);
void add_engine_seeds(std::vector<TargetSeeds>& out);
void add_settings_seeds(std::vector<TargetSeeds>& out);
void add_app_seeds(std::vector<TargetSeeds>& out);  // bridge, page paths, deep links

}  // namespace fuzz_seeds
