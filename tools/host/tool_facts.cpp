// Writes the facts the Python tools and scripts take from the C++, as JSON,
// so that they keep no copy of a constant: the board's (the crystal, the
// console, the slot's sector, the openocd configuration), the program slot's
// format and its statuses, the tools' exit statuses, the interpreter's error
// names and nesting bound, the firmware's status record (its symbol and its
// fields' offsets), and where a debugger reads the interpreter's run
// (interpreter_layout.h).
//
//   tessel-facts OUT
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "atomic_write.h"
#include "board.h"
#include "exit_status.h"
#include "interpreter_layout.h"
#include "program_slot.h"
#include "tessel.h"

namespace {

using Entry = std::pair<const char*, long long>;

std::string object(std::initializer_list<Entry> entries) {
  std::string s = "{";
  for (const Entry& e : entries) {
    if (s.size() > 1) s += ", ";
    s += std::string("\"") + e.first + "\": " + std::to_string(e.second);
  }
  return s + "}";
}

// A JSON string of a board header's text (printable ASCII; a quote or a
// backslash escaped).
std::string quoted(const std::string& text) {
  std::string s = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s + "\"";
}

std::string error_names() {
  std::string s = "[";
  for (const char* name : TESSEL_ERROR_NAMES) s += std::string(s.size() > 1 ? ", " : "") + "\"" + name + "\"";
  return s + "]";
}

// A board's facts that are words, for the tools' messages and `make boards`.
std::string board_words() {
  const auto pin = [](char port, unsigned n) { return std::string("P") + port + std::to_string(n); };
  const bool dfu = BOARD_FLASH.method == board_flash_method::dfu;
  return std::string("{\"NAME\": ") + quoted(TESSEL_BOARD_NAME) + ", \"TITLE\": " + quoted(BOARD_TITLE) +
         ", \"CONSOLE_TX\": " + quoted(pin(BOARD_CONSOLE.tx_port, BOARD_CONSOLE.tx_pin)) +
         ", \"CONSOLE_RX\": " + quoted(pin(BOARD_CONSOLE.rx_port, BOARD_CONSOLE.rx_pin)) +
         ", \"FLASH\": " + quoted(dfu ? "dfu" : "openocd") +
         ", \"DFU_DEVICE\": " + quoted(BOARD_FLASH.dfu_device) + ", \"PROBE\": " + quoted(BOARD_PROBE) + "}";
}

std::string table(const tessel_layout::Table& t) {
  return "{\"symbol\": " + quoted(t.symbol) + ", \"count\": " + std::to_string(t.count) +
         ", \"size\": " + std::to_string(t.size) + "}";
}

// The interpreter's tables and the functions where a line starts and the
// firmware idles, for a debugger that reads a target's memory.
std::string debug_layout() {
  using namespace tessel_layout;
  std::string inside = "[";
  for (const char* name : inside_line) inside += (inside.size() > 1 ? ", " : "") + quoted(name);
  return "{\"numbers\": " + table(numbers) + ", \"strings\": " + table(strings) +
         ", \"gosubs\": " + table(gosubs) + ", \"gosub_depth\": " + table(gosub_depth) +
         ", \"loops\": " + table(loops) + ", \"loop_depth\": " + table(loop_depth) + ", \"loop_offsets\": " +
         object({{"line", loop_line}, {"variable", loop_variable}, {"to", loop_to}, {"step", loop_step}}) +
         ", \"line_start\": " + quoted(line_start) + ", \"inside_line\": " + inside + "]" +
         ", \"idle\": " + quoted(idle) + "}";
}

// openocd's configuration arguments, none for a board flashed over DFU.
std::string openocd_arguments() {
  if (BOARD_FLASH.method != board_flash_method::openocd) return "[]";
  return "[\"-f\", " + quoted(BOARD_FLASH.openocd_interface) + ", \"-f\", " +
         quoted(BOARD_FLASH.openocd_target) + "]";
}

std::string facts() {
  using namespace tessel_tools;
  return "{\n"
         "  \"board\": " +
         object({{"HSE_HZ", BOARD_HSE_HZ},
                 {"CONSOLE_USART", BOARD_CONSOLE.usart},
                 {"CONSOLE_BAUD", BOARD_CONSOLE.baud},
                 {"SLOT_SECTOR", BOARD_SLOT_SECTOR}}) +
         ",\n  \"board_words\": " + board_words() + ",\n  \"openocd\": " + openocd_arguments() +
         ",\n  \"slot\": " +
         object({{"ADDRESS", PROGRAM_SLOT_ADDRESS},
                 {"SIZE", PROGRAM_SLOT_SIZE},
                 {"MAGIC", PROGRAM_SLOT_MAGIC},
                 {"HEADER_SIZE", PROGRAM_SLOT_HEADER_SIZE},
                 {"TEXT_MAX", PROGRAM_SLOT_TEXT_MAX}}) +
         ",\n  \"slot_status\": " +
         object({{"NOT_CHECKED", PROGRAM_SLOT_NOT_CHECKED},
                 {"INTACT", PROGRAM_SLOT_INTACT},
                 {"ERASED", PROGRAM_SLOT_ERASED},
                 {"WRONG_FORMAT", PROGRAM_SLOT_WRONG_FORMAT},
                 {"TOO_LONG", PROGRAM_SLOT_TOO_LONG},
                 {"BAD_CRC", PROGRAM_SLOT_BAD_CRC},
                 {"BAD_BYTE", PROGRAM_SLOT_BAD_BYTE}}) +
         ",\n  \"exit\": " +
         object({{"CLEAN", EXIT_CLEAN},
                 {"USAGE", EXIT_USAGE},
                 {"UNREADABLE", EXIT_UNREADABLE},
                 {"TOO_LARGE", EXIT_TOO_LARGE},
                 {"BAD_BYTE", EXIT_BAD_BYTE},
                 {"LINE_LIMIT", EXIT_LINE_LIMIT},
                 {"TIMEOUT", EXIT_TIMEOUT},
                 {"EMULATOR", EXIT_EMULATOR},
                 {"WARNINGS", EXIT_WARNINGS},
                 {"BAD_SLOT", EXIT_BAD_SLOT},
                 {"BAD_IMAGE", EXIT_BAD_IMAGE},
                 {"UNWRITABLE", EXIT_UNWRITABLE},
                 {"NOT_RUNNABLE", EXIT_NOT_RUNNABLE},
                 {"NOT_RENUMBERABLE", EXIT_NOT_RENUMBERABLE}}) +
         ",\n  \"error_names\": " + error_names() +
         ",\n  \"max_nesting\": " + std::to_string(TESSEL_MAX_NESTING) +
         ",\n  \"state\": {\"symbol\": \"tessel_state\", \"offsets\": " +
         object({{"failed", offsetof(tessel_outcome, failed)},
                 {"line", offsetof(tessel_outcome, line)},
                 {"slot_status", offsetof(tessel_outcome, slot_status)}}) +
         "},\n  \"debug\": " + debug_layout() + "\n}\n";
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* usage =
      "usage: tessel-facts OUT (writes the facts file, tessel_facts.json, to OUT)\n";
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage, stdout);
    return 0;
  }
  // A word that looks like an option is a mistake, never a file to write.
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(usage, stderr);
    return tessel_tools::EXIT_USAGE;
  }
  const std::string text = facts();
  const std::string failed = tessel_tools::write_file_whole(argv[1], text);
  if (!failed.empty()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], failed.c_str());
    return tessel_tools::EXIT_UNWRITABLE;
  }
  return 0;
}
