#pragma once
// Explanation: how a score came about, as a tree of described values.
//
// A node has a description, a 32-bit value, its ordered details (the parts
// the value was computed from) and optional context lines (what the
// explanation is about, e.g. "Term=" and a term's debug text); the context
// list is absent until its first line is added.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvane {

class Explanation {
 public:
  Explanation(std::string description, float value) : description_(std::move(description)), value_(value) {}

  void add_detail(Explanation detail) { details_.push_back(std::move(detail)); }
  void add_const(std::string description, float value) { details_.emplace_back(std::move(description), value); }
  void add_context(std::string line) {
    if (!context_) context_.emplace();
    context_->push_back(std::move(line));
  }

  const std::string& description() const { return description_; }
  float value() const { return value_; }
  const std::vector<Explanation>& details() const { return details_; }
  const std::optional<std::vector<std::string>>& context() const { return context_; }

 private:
  std::string description_;
  float value_;
  std::vector<Explanation> details_;
  std::optional<std::vector<std::string>> context_;
};

}  // namespace sorvane
