// tessel-lsp's conversions that no message shows yet: a diagnostic's fixes
// as a WorkspaceEdit of the editor's own text (its CR LF line ends, its
// characters counted in the encoding agreed on).
#include "lsp_server.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using tessel_lsp::Document;
using tessel_lsp::Encoding;

json position(int line, int character) { return {{"line", line}, {"character", character}}; }

TEST(WorkspaceEdit, AFixItsRangeIsInTheEditorsText) {
  // The loaded text drops the carriage returns; the smiley is two UTF-16
  // units and four bytes.
  const Document doc("10 print \"\xF0\x9F\x98\x80\" +\r\n20 PRINT 1\r\n", Encoding::utf16);
  const std::size_t upper = doc.program().find("PRINT");
  const std::size_t end_of_row = doc.program().find('\n');
  const json edit =
      tessel_lsp::workspace_edit("file:///p.bas", doc, {{upper, 5, "print"}, {end_of_row, 0, " 2"}});
  const json& edits = edit["changes"]["file:///p.bas"];
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[0]["range"]["start"], position(1, 3));
  EXPECT_EQ(edits[0]["range"]["end"], position(1, 8));
  EXPECT_EQ(edits[0]["newText"], "print");
  // At the row's end: before its carriage return.
  EXPECT_EQ(edits[1]["range"]["start"], position(0, 15));
  EXPECT_EQ(edits[1]["range"]["end"], position(0, 15));
}

TEST(WorkspaceEdit, ColumnsCountInTheEncoding) {
  const std::string text = "10 print \"\xF0\x9F\x98\x80\" +\n";
  const std::size_t plus = text.find('+');
  for (const auto& [encoding, column] :
       {std::pair{Encoding::utf8, 16}, {Encoding::utf16, 14}, {Encoding::utf32, 13}}) {
    const Document doc(text, encoding);
    const json edit = tessel_lsp::workspace_edit("u", doc, {{plus, 1, ";"}});
    EXPECT_EQ(edit["changes"]["u"][0]["range"]["start"], position(0, column));
  }
}

TEST(WorkspaceEdit, AFixPastTheTextIsDropped) {
  const Document doc("10 end\n", Encoding::utf16);
  const json edit = tessel_lsp::workspace_edit("u", doc, {{7, 0, "x"}, {8, 0, "x"}, {2, SIZE_MAX, "x"}});
  ASSERT_EQ(edit["changes"]["u"].size(), 1u);
  EXPECT_EQ(edit["changes"]["u"][0]["range"]["start"], position(1, 0));
}

}  // namespace
