#include "check_report.h"

#include <map>
#include <nlohmann/json.hpp>

namespace tessel_tools {

namespace {

using nlohmann::json;

// The file as a URI reference: a relative path as it is, an absolute one as
// file://, the characters a URI cannot hold percent-encoded.
std::string uri_of(const std::string& file) {
  std::string uri = file.empty() || file[0] != '/' ? "" : "file://";
  for (const char ch : file) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || ch == '%' || ch == '#' || ch == '?' || ch == '[' || ch == ']') {
      constexpr char hex[] = "0123456789ABCDEF";
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    } else {
      uri += ch;
    }
  }
  return uri;
}

const char* severity_name(Severity s) { return s == Severity::error ? "error" : "warning"; }

// What the SARIF rules say of each kind.
std::string rule_text(const std::string& rule) {
  if (rule == "TESSEL_WARNING") return "Runs, but is surely not meant";
  if (rule == "TESSEL_PREPARSE_ERR") return "The pre-pass refuses the program";
  if (rule == "TESSEL_UNEXPECTED_TOKEN") return "An unexpected token: a run records code 2";
  if (rule == "TESSEL_INVALID_KEYWORD") return "No statement: a run records code 3";
  if (rule == "TESSEL_INVALID_DATA") return "Invalid data on every path: a run records code 4";
  if (rule == "TESSEL_OVERFLOW") return "An overflow on every path: a run records code 5";
  return "An error a run records";
}

json region(const std::string& text, std::size_t offset) {
  const TextSpot spot = spot_of(text, offset);
  return {{"startLine", spot.row}, {"startColumn", spot.column}, {"endColumn", spot.column + spot.length}};
}

}  // namespace

std::string check_json(const std::string& file, const std::string& text,
                       const std::vector<Diagnostic>& found) {
  json list = json::array();
  for (const Diagnostic& d : found) {
    const TextSpot spot = spot_of(text, d.offset);
    json related = json::array();
    for (const RelatedSpot& r : d.related) {
      const TextSpot at = spot_of(text, r.offset);
      related.push_back({{"message", r.message}, {"row", at.row}, {"column", at.column}});
    }
    list.push_back({{"severity", severity_name(d.severity)},
                    {"rule", rule_of(d)},
                    {"code", d.code},
                    {"line", d.line},
                    {"message", d.message},
                    {"row", spot.row},
                    {"column", spot.column},
                    {"end_column", spot.column + spot.length},
                    {"offset", d.offset},
                    {"related", related}});
  }
  const json out = {{"file", file},
                    {"status", check_status(found)},
                    {"errors", count_of(found, Severity::error)},
                    {"warnings", count_of(found, Severity::warning)},
                    {"diagnostics", list}};
  return out.dump(2) + "\n";
}

std::string check_sarif(const std::string& file, const std::string& text,
                        const std::vector<Diagnostic>& found) {
  std::map<std::string, std::size_t> rule_index;
  json rules = json::array();
  json results = json::array();
  const json artifact = {{"uri", uri_of(file)}};
  for (const Diagnostic& d : found) {
    const std::string rule = rule_of(d);
    if (rule_index.try_emplace(rule, rules.size()).second) {
      rules.push_back({{"id", rule},
                       {"shortDescription", {{"text", rule_text(rule)}}},
                       {"defaultConfiguration", {{"level", severity_name(d.severity)}}}});
    }
    json related = json::array();
    int id = 0;
    for (const RelatedSpot& r : d.related)
      related.push_back(
          {{"id", id++},
           {"message", {{"text", r.message}}},
           {"physicalLocation", {{"artifactLocation", artifact}, {"region", region(text, r.offset)}}}});
    json result = {{"ruleId", rule},
                   {"ruleIndex", rule_index[rule]},
                   {"level", severity_name(d.severity)},
                   {"message", {{"text", d.message}}},
                   {"locations",
                    json::array({{{"physicalLocation",
                                   {{"artifactLocation", artifact}, {"region", region(text, d.offset)}}}}})}};
    if (!related.empty()) result["relatedLocations"] = related;
    results.push_back(result);
  }
  const json log = {
      {"$schema",
       "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json"},
      {"version", "2.1.0"},
      {"runs",
       json::array(
           {{{"tool",
              {{"driver", {{"name", "tessel-run --check"}, {"version", TESSEL_VERSION}, {"rules", rules}}}}},
             {"artifacts", json::array({{{"location", artifact}}})},
             {"results", results}}})}};
  return log.dump(2) + "\n";
}

}  // namespace tessel_tools
