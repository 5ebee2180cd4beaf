// The diagnostics the check's parts find, each kept once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kinds.h"
#include "program_check.h"

namespace tessel_tools::check {

class Findings {
 public:
  // prefix names the line ("line 40: "), detail says what is wrong there.
  // The same message at the same spot, found along another path or by
  // another part, is kept once. fixes: the edit that mends it, where its
  // advice is one.
  void add(Severity severity, std::size_t offset, int code, int line, const std::string& prefix,
           const std::string& detail, std::vector<RelatedSpot> related = {}, std::vector<FixIt> fixes = {}) {
    put(severity, "", offset, code, line, prefix, detail, std::move(related), std::move(fixes));
  }
  // A warning, of its kind ("unreached-line").
  void warn(WarningName kind, std::size_t offset, int line, const std::string& prefix,
            const std::string& detail, std::vector<RelatedSpot> related = {}, std::vector<FixIt> fixes = {}) {
    put(Severity::warning, kind.name(), offset, 0, line, prefix, detail, std::move(related),
        std::move(fixes));
  }

  // In the order of the text; at one spot, in the order they were found.
  std::vector<Diagnostic> take_in_text_order() {
    std::stable_sort(found_.begin(), found_.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.offset < b.offset; });
    return std::move(found_);
  }

 private:
  void put(Severity severity, const char* name, std::size_t offset, int code, int line,
           const std::string& prefix, const std::string& detail, std::vector<RelatedSpot> related,
           std::vector<FixIt> fixes) {
    const std::string message = prefix + detail;
    if (!seen_.insert({offset, message}).second) return;
    found_.push_back(Diagnostic{severity, offset, code, line, message, detail, false, std::move(related),
                                name, std::move(fixes)});
  }

  std::vector<Diagnostic> found_;
  std::set<std::pair<std::size_t, std::string>> seen_;
};

}  // namespace tessel_tools::check
