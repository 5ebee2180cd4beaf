// The diagnostics the check's parts find, each kept once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "diagnostic.h"
#include "kinds.h"

namespace tessel_tools::check {

class Findings {
 public:
  // Diagnostic::line_start until the check gives it.
  static constexpr std::size_t no_line = static_cast<std::size_t>(-1);

  // prefix names the line ("line 40: "), detail says what is wrong there.
  // The same message at the same spot, found along another path or by
  // another part, is kept once. fixes: the edit that mends it, where its
  // advice is one.
  void add(Severity severity, std::size_t offset, int code, int line, const std::string& prefix,
           const std::string& detail, std::vector<RelatedSpot> related = {}, std::vector<FixIt> fixes = {}) {
    put(make(severity, "", offset, code, line, prefix, detail, std::move(related), std::move(fixes)));
  }
  // A warning, of its kind ("unreached-line").
  void warn(WarningName kind, std::size_t offset, int line, const std::string& prefix,
            const std::string& detail, std::vector<RelatedSpot> related = {}, std::vector<FixIt> fixes = {}) {
    put(make(Severity::warning, kind.name(), offset, 0, line, prefix, detail, std::move(related),
             std::move(fixes)));
  }
  // An error with what a run records for it (Diagnostic::recorded_at and
  // the rest).
  void add_recorded(std::size_t offset, int code, int line, const std::string& prefix,
                    const std::string& detail, std::vector<RelatedSpot> related, std::size_t recorded_at,
                    bool certainty, bool code_known, std::size_t line_start, std::vector<FixIt> fixes = {}) {
    Diagnostic d =
        make(Severity::error, "", offset, code, line, prefix, detail, std::move(related), std::move(fixes));
    d.line_start = line_start;
    d.recorded_at = recorded_at;
    d.certainty = certainty;
    d.code_known = code_known;
    put(std::move(d));
  }

  // In the order of the text; at one spot, in the order they were found.
  std::vector<Diagnostic> take_in_text_order() {
    std::stable_sort(found_.begin(), found_.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.offset < b.offset; });
    return std::move(found_);
  }

 private:
  static Diagnostic make(Severity severity, const char* name, std::size_t offset, int code, int line,
                         const std::string& prefix, const std::string& detail,
                         std::vector<RelatedSpot> related, std::vector<FixIt> fixes) {
    Diagnostic d{severity, offset,          code, line, prefix + detail, detail, false, std::move(related),
                 name,     std::move(fixes)};
    d.recorded_at = offset;
    d.line_start = no_line;
    return d;
  }
  void put(Diagnostic d) {
    if (!seen_.insert({d.offset, d.message}).second) return;
    found_.push_back(std::move(d));
  }

  std::vector<Diagnostic> found_;
  std::set<std::pair<std::size_t, std::string>> seen_;
};

}  // namespace tessel_tools::check
