// The language server of tessel-lsp, apart from its input and output so
// that the fuzz target drives the same server: bytes in through a
// FrameReader, framed messages out through a function.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "program_check.h"
#include "protocol/jsonrpc.h"

namespace tessel_lsp {

using nlohmann::json;

// How positions count a line's characters: LSP's position encodings.
enum class Encoding { utf8, utf16, utf32 };

// The editor's text, the program text the loader makes of it, and where
// each byte of the program stands in the editor's text.
class Document {
 public:
  Document(std::string text, Encoding encoding);

  const std::string& text() const { return text_; }
  const std::string& program() const { return program_; }
  bool loaded() const { return refusal_.empty(); }

  // The LSP position of an offset of the editor's text.
  json position(std::size_t offset) const;
  // The offset of the editor's text at an LSP position; a line past the
  // text's last is refused (-32602), a character past its line's end is
  // its end, as LSP says.
  std::size_t offset(const json& position, const std::string& where) const;
  // The editor offset of a program offset (the program's end maps to the text's).
  std::size_t editor_offset(std::size_t program_offset) const;
  // The program offset at or before an editor offset.
  std::size_t program_offset(std::size_t editor_offset) const;
  // The range of the program's token at a program offset; at a line's end,
  // one character past it on its own line.
  json token_range(std::size_t program_offset) const;
  // The range of program offsets [from, to).
  json range(std::size_t from, std::size_t to) const;

  // The check's diagnostics, or the loader's refusal as one.
  json diagnostics(const std::string& uri) const;
  const std::vector<tessel_tools::Diagnostic>& findings() const { return findings_; }

 private:
  // The units of the encoding between two offsets of one line.
  int units(std::size_t from, std::size_t to) const;

  std::string text_;
  Encoding encoding_;
  std::vector<std::size_t> line_starts_;  // LSP's lines: \n, \r\n and a lone \r end one
  std::string program_;                   // empty when the loader refused the text
  std::vector<std::size_t> at_;           // the editor offset of each byte of the loaded text, then its end
  std::string refusal_;
  std::size_t refused_at_ = 0;  // the loaded text's offset of the byte refused
  std::vector<tessel_tools::Diagnostic> findings_;
};

// A change of an editor's text as LSP's didChange gives it: the whole text,
// or a range of it replaced. Refused (-32602) when it is neither or its
// range is not in the text.
std::string changed_text(const std::string& text, Encoding encoding, const json& change,
                         const std::string& where);

// A diagnostic's fixes as one edit of the document at uri (a WorkspaceEdit).
json workspace_edit(const std::string& uri, const Document& doc,
                    const std::vector<tessel_tools::FixIt>& fixes);

class Server {
 public:
  using Send = tessel_protocol::Endpoint::Send;
  using Log = tessel_protocol::Endpoint::Log;
  Server(Send send, Log log);

  void receive(const tessel_protocol::Frame& frame) { endpoint_.receive(frame); }
  bool exited() const { return exited_; }
  // The exit status LSP asks for: 0 after shutdown, else 1.
  int status() const { return shut_down_ ? 0 : 1; }

 private:
  const Document& document(const json& params) const;
  void publish(const std::string& uri);

  tessel_protocol::Endpoint endpoint_;
  std::map<std::string, Document> documents_;
  Encoding encoding_ = Encoding::utf16;
  bool shut_down_ = false;
  bool exited_ = false;
};

}  // namespace tessel_lsp
