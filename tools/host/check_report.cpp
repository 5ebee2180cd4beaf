/*
 * Builds the two machine-readable texts of a check by filling nlohmann::json values and dumping
 * them with a two-space indent. Both builders take the same report, program text and diagnostics,
 * and keep no state between calls. Offsets become rows and columns through position_in and
 * spot_of. Messages, fix texts and file names go through utf8_escaped or path_uri first, because
 * dump() throws on a string that is not UTF-8. The SARIF builder lays out its rules and its
 * artifact before the results, which refer back to both by index.
 */
#include "check_report.h"

#include <nlohmann/json.hpp>

#include "check/kinds.h"
#include "program_text.h"

namespace tessel_tools {

namespace {

using nlohmann::json;

// Indexed by half a byte, 0 to 15, so both \xNN and %NN come out in upper case.
constexpr char hex_digits[] = "0123456789ABCDEF";

// The length of the well-formed UTF-8 sequence at i, or 0 (the table of
// well-formed byte sequences: no overlong form, no surrogate, nothing past
// U+10FFFF, nothing cut short).
std::size_t sequence_at(const std::string& s, std::size_t i) {
  // Read as unsigned char, since a plain char may be signed and bytes from 0x80 up would then
  // compare as negative.
  const auto byte = [&s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // These bound the second byte only. Four lead bytes narrow them below; the third and fourth
  // bytes take the full range 80 to BF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 fall through to the final else: they could only begin an overlong form.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 80 80 would spell a value that fits in fewer bytes, so E0 needs A0 or more after it. ED
    // A0 would begin a surrogate, so ED allows 9F at most.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // F0 90 begins at U+10000, the first value that needs four bytes, and F4 8F ends at U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads of later bytes. E2 82 at the end of the text leaves 2 bytes where 3
  // are needed, which gives 0. The subtraction cannot wrap as long as i is below s.size(), which
  // callers must ensure.
  if (s.size() - i < length) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return length;
}

// Whether the byte stands unencoded in a URI's path.
bool unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

const char* severity_name(Severity s) { return s == Severity::error ? "error" : "warning"; }

// "unreached-line" and "TESSEL_UNEXPECTED_TOKEN" as "UnreachedLine" and
// "UnexpectedToken", the form SARIF's rule names take.
std::string rule_name(std::string id) {
  // rfind from position 0 can match only at the start, so this is a prefix test; 7 is the length
  // of the prefix.
  if (id.rfind("TESSEL_", 0) == 0) id.erase(0, 7);
  std::string name;
  bool start = true;
  for (const char c : id) {
    if (c == '-' || c == '_') {
      start = true;
    } else {
      // In UNEXPECTED_TOKEN the U stays because start is set, NEXPECTED is lowered, the underscore
      // is dropped and sets start again, so the T stays too.
      name += start && c >= 'a' && c <= 'z'    ? static_cast<char>(c - 'a' + 'A')
              : !start && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a')
                                               : c;
      start = false;
    }
  }
  return name;
}

// The end is the position of offset to itself, one past the range, so from == to gives the empty
// region of a pure insertion.
json region_between(const std::string& text, std::size_t from, std::size_t to) {
  const TextPosition start = position_in(text, from);
  const TextPosition end = position_in(text, to);
  return {{"startLine", start.row},
          {"startColumn", start.column},
          {"endLine", end.row},
          {"endColumn", end.column}};
}

// Gives no endLine: SARIF then takes the region to end on the row where it starts.
json region(const std::string& text, std::size_t offset) {
  const TextSpot spot = spot_of(text, offset);
  return {{"startLine", spot.row}, {"startColumn", spot.column}, {"endColumn", spot.column + spot.length}};
}

// Each fix carries its offset and length as well as both positions. The end is looked up by
// itself, since the replaced text may run over a line break.
json json_fixes(const std::string& text, const Diagnostic& d) {
  json fixes = json::array();
  for (const FixIt& f : d.fixes) {
    const TextPosition start = position_in(text, f.offset);
    const TextPosition end = position_in(text, f.offset + f.length);
    fixes.push_back({{"offset", f.offset},
                     {"length", f.length},
                     {"text", utf8_escaped(f.text)},
                     {"row", start.row},
                     {"column", start.column},
                     {"end_row", end.row},
                     {"end_column", end.column}});
  }
  return fixes;
}

// Every kind a diagnostic can be of, each once: warnings, then errors.
struct RuleKind {
  // Points into warning_kinds or error_kinds. check_sarif finds a diagnostic's rule by comparing
  // this address, so it must not point to a copy.
  const DiagnosticKind* kind;
  bool warning;
};
std::vector<RuleKind> all_kinds() {
  std::vector<RuleKind> kinds;
  // Bound by reference: the address of a loop copy would dangle after each turn.
  for (const DiagnosticKind& k : warning_kinds) kinds.push_back({&k, true});
  for (const DiagnosticKind& k : error_kinds) kinds.push_back({&k, false});
  return kinds;
}

json sarif_rule(const DiagnosticKind& kind, bool warning, const std::string& reference) {
  const std::string description = std::string(kind.description);
  std::string full = description + ".";
  // The added full stop means full has a first character even if the description is empty.
  full[0] = static_cast<char>(full[0] >= 'a' && full[0] <= 'z' ? full[0] - 'a' + 'A' : full[0]);
  if (warning)
    full += std::string(" A warning: --warn-off=") + kind.name + " silences it, --werror=" + kind.name +
            " makes it fail the check.";
  json rule = {{"id", kind.name},
               {"name", rule_name(kind.name)},
               {"shortDescription", {{"text", description}}},
               {"fullDescription", {{"text", full}}},
               {"defaultConfiguration", {{"level", warning ? "warning" : "error"}}}};
  if (!reference.empty()) rule["helpUri"] = help_uri(path_uri(reference), kind);
  return rule;
}

}  // namespace

std::string utf8_escaped(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = sequence_at(bytes, i);
    if (n != 0) {
      out.append(bytes, i, n);
      i += n;
    } else {
      // Steps over one byte only, so good text right after a bad byte is kept: E2 41 comes out as
      // \xE2 followed by A.
      const auto c = static_cast<unsigned char>(bytes[i++]);
      out += "\\x";
      out += hex_digits[c >> 4];
      out += hex_digits[c & 15];
    }
  }
  return out;
}

std::string path_uri(const std::string& path) {
  std::string uri = !path.empty() && path[0] == '/' ? "file://" : "";
  for (const char ch : path) {
    if (unreserved(ch)) {
      uri += ch;
    } else {
      const auto c = static_cast<unsigned char>(ch);
      // A percent sign in the path is encoded as well, as %25, so decoding the URI gives back the
      // path's bytes.
      uri += '%';
      uri += hex_digits[c >> 4];
      uri += hex_digits[c & 15];
    }
  }
  return uri;
}

std::string check_json(const CheckReport& report, const std::string& text,
                       const std::vector<Diagnostic>& found) {
  json list = json::array();
  for (const Diagnostic& d : found) {
    const TextSpot spot = spot_of(text, d.offset);
    json related = json::array();
    for (const RelatedSpot& r : d.related) {
      const TextSpot at = spot_of(text, r.offset);
      related.push_back({{"message", utf8_escaped(r.message)}, {"row", at.row}, {"column", at.column}});
    }
    list.push_back({{"severity", severity_name(d.severity)},
                    {"rule", rule_of(d)},
                    {"name", d.name.empty() ? json(nullptr) : json(d.name)},
                    {"code", d.code},
                    {"line", d.line},
                    {"message", utf8_escaped(d.message)},
                    {"row", spot.row},
                    {"column", spot.column},
                    {"end_column", spot.column + spot.length},
                    {"offset", d.offset},
                    {"related", related},
                    {"fixes", json_fixes(text, d)}});
  }
  json out = {{"file", utf8_escaped(report.file)},
              {"status", report.status},
              {"errors", count_of(found, Severity::error)},
              {"warnings", count_of(found, Severity::warning)},
              {"diagnostics", list}};
  // The key is left out altogether for a program that was checked, so its presence marks a
  // refusal.
  if (!report.refusal.empty()) out["refused"] = utf8_escaped(report.refusal);
  return out.dump(2) + "\n";
}

std::string check_sarif(const CheckReport& report, const std::string& text,
                        const std::vector<Diagnostic>& found) {
  const std::vector<RuleKind> kinds = all_kinds();
  json rules = json::array();
  // The rules keep the order of kinds, because ruleIndex below is a position in that list.
  for (const RuleKind& k : kinds) rules.push_back(sarif_rule(*k.kind, k.warning, report.reference));

  // Standard input has no URI: its artifact is described, and locations
  // point to it by index.
  json artifact_location = {{"index", 0}};
  json artifact = {{"sourceLanguage", "tessel-basic"}};
  json run = json::object();
  if (report.standard_input) {
    artifact["description"] = {{"text", "standard input"}};
  } else {
    artifact_location["uri"] = path_uri(report.file);
    if (report.file.empty() || report.file[0] != '/') {
      // The base's own URI is given only when the working directory is absolute; otherwise CWD
      // stays a name without a value.
      artifact_location["uriBaseId"] = "CWD";
      if (!report.working_directory.empty() && report.working_directory[0] == '/') {
        std::string base = path_uri(report.working_directory);
        // Without the closing slash, resolving a relative reference would replace the last
        // segment: a.bas against /home/u would give /home/a.bas.
        if (base.back() != '/') base += '/';
        run["originalUriBaseIds"] = {{"CWD", {{"uri", base}}}};
      }
    }
    // The artifact is the entry that the index points to, so its own location goes without one.
    json location = artifact_location;
    location.erase("index");
    artifact["location"] = location;
  }

  json results = json::array();
  for (const Diagnostic& d : found) {
    json result = {
        {"ruleId", rule_of(d)},
        {"level", severity_name(d.severity)},
        {"message", {{"text", utf8_escaped(d.message)}}},
        {"locations",
         json::array({{{"physicalLocation",
                        {{"artifactLocation", artifact_location}, {"region", region(text, d.offset)}}}}})}};
    // When kind_of gives null, the result has no ruleIndex and ruleId alone names the rule.
    if (const DiagnosticKind* kind = kind_of(d)) {
      for (std::size_t i = 0; i < kinds.size(); ++i)
        if (kinds[i].kind == kind) result["ruleIndex"] = i;
    }
    json related = json::array();
    // Numbered from 0 again in each result, as the ids only tell apart the locations within one.
    int id = 0;
    for (const RelatedSpot& r : d.related)
      related.push_back({{"id", id++},
                         {"message", {{"text", utf8_escaped(r.message)}}},
                         {"physicalLocation",
                          {{"artifactLocation", artifact_location}, {"region", region(text, r.offset)}}}});
    if (!related.empty()) result["relatedLocations"] = related;
    // All fix-its of a diagnostic become replacements in a single SARIF fix, to be applied
    // together and not offered as alternatives.
    if (!d.fixes.empty()) {
      json replacements = json::array();
      for (const FixIt& f : d.fixes)
        replacements.push_back({{"deletedRegion", region_between(text, f.offset, f.offset + f.length)},
                                {"insertedContent", {{"text", utf8_escaped(f.text)}}}});
      // json::array is spelled out because nlohmann reads a brace list of pairs that start with a
      // string as an object.
      result["fixes"] = json::array(
          {{{"artifactChanges",
             json::array({{{"artifactLocation", artifact_location}, {"replacements", replacements}}})}}});
    }
    results.push_back(result);
  }

  json driver = {{"name", "tessel-run --check"}, {"version", TESSEL_VERSION}, {"rules", rules}};
  if (!report.reference.empty()) driver["informationUri"] = path_uri(report.reference);
  run["tool"] = {{"driver", driver}};
  // Success depends on the refusal alone: a check that ran and found errors did its work, and only
  // the exit code tells of them.
  json invocation = {{"executionSuccessful", report.refusal.empty()}, {"exitCode", report.status}};
  if (!report.refusal.empty())
    invocation["toolExecutionNotifications"] =
        json::array({{{"level", "error"}, {"message", {{"text", utf8_escaped(report.refusal)}}}}});
  run["invocations"] = json::array({invocation});
  run["artifacts"] = json::array({artifact});
  run["columnKind"] = "unicodeCodePoints";
  run["results"] = results;
  const json log = {
      {"$schema",
       "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json"},
      {"version", "2.1.0"},
      {"runs", json::array({run})}};
  return log.dump(2) + "\n";
}

}  // namespace tessel_tools
