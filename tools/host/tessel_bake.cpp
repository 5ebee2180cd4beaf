// tessel-bake: a BASIC program into a firmware image's program slot.
//
//   tessel-bake PROGRAM.bas OUT.inc [OUT.lines]
//     what the build runs: the slot's bytes (header and text) as the array
//     program_slot_image, which the host glue is compiled with; LINES, for
//     the emulator runner's report, lists the program's lines.
//   tessel-bake --image IMAGE PROGRAM.bas -o OUT
//     a prebuilt image (.elf, .hex or .bin) with its slot rewritten to hold
//     the program, written to OUT in the same format; no other byte changes.
//   tessel-bake --verify IMAGE
//     whether IMAGE is an image of this firmware, by the rules the bake
//     takes an image by (image_patcher.h): what it holds (its format, its
//     code, its slot) on standard output and 0, or one line and 16. The
//     board tools ask it, so that an image means the same to every tool.
//   tessel-bake --flash IMAGE
//     the same check, then the flash the image writes (from 0x08000000, 0xFF
//     where it gives nothing) on standard output, for the emulator runner.
//
// Each output is written whole or not at all, to a new name or over a
// regular file (through a symbolic link, the file it leads to); anything
// else is refused.
//
// Both load the program as the board gets it and refuse, naming the file and
// the reason, a program the loader refuses (too large, a NUL or 0x01 byte) or
// one in which the static check (tessel-run --check) finds an error, writing
// the check's diagnostics as tessel-run --check does; its warnings are
// written too.
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "atomic_write.h"
#include "exit_status.h"
#include "image_patcher.h"
#include "program_check.h"
#include "program_loader.h"
#include "program_slot.h"
#include "program_text.h"

namespace {

constexpr const char* usage_text =
    "usage: tessel-bake PROGRAM.bas OUT.inc [OUT.lines]\n"
    "       tessel-bake --image IMAGE.{elf,hex,bin} PROGRAM.bas -o OUT\n"
    "       tessel-bake --verify IMAGE.{elf,hex,bin}\n"
    "       tessel-bake --flash IMAGE.{elf,hex,bin}\n"
    "       tessel-bake --version\n";

// The bytes as a C++ array initialiser, sixteen a row: no string literal, so
// that nothing in a program (a trigraph, a backslash) can mean anything to
// the compiler.
std::string as_initialiser(const std::vector<unsigned char>& bytes) {
  std::string out;
  char hex[8];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) out += "    ";
    std::snprintf(hex, sizeof hex, "0x%02X,", bytes[i]);
    out += hex;
    out += i % 16 == 15 || i + 1 == bytes.size() ? "\n" : " ";
  }
  return out;
}

// Writes the file, whole or not at all, only when its contents change, so
// that an unchanged program rebuilds nothing. Empty, or why it failed.
std::string write_if_changed(const std::string& path, const std::string& contents) {
  // Only a regular file is read: opening a pipe would wait for a writer.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      const std::string old((std::istreambuf_iterator<char>(in)), {});
      if (old == contents) return "";
    }
  }
  return tessel_tools::write_output_file(path, contents);
}

// The program loaded and checked; 0, or the status of the refusal.
int load_and_check(const std::string& path, tessel_tools::LoadedProgram& program) {
  program = tessel_tools::load_program_file(path);
  if (!program.ok) {
    std::fprintf(stderr, "tessel-bake: %s\n", tessel_tools::refusal_of(path, program).c_str());
    return program.status;
  }
  const std::vector<tessel_tools::Diagnostic> found = tessel_tools::check_program(program.text);
  for (const tessel_tools::Diagnostic& d : found)
    std::fputs(tessel_tools::format_diagnostic(path, program.text, d).c_str(), stderr);
  const std::size_t errors = tessel_tools::count_of(found, tessel_tools::Severity::error);
  if (errors != 0) {
    std::size_t unreached = 0;
    for (const tessel_tools::Diagnostic& d : found)
      if (d.severity == tessel_tools::Severity::error && d.unreached) ++unreached;
    const char* s = errors == 1 ? "" : "s";
    if (unreached == 0)
      std::fprintf(stderr, "tessel-bake: %s: not baked: %zu error%s that a run of it would record\n",
                   path.c_str(), errors, s);
    else if (unreached == errors)
      std::fprintf(stderr,
                   "tessel-bake: %s: not baked: %zu error%s in lines no run reaches, which could not run "
                   "as written\n",
                   path.c_str(), errors, s);
    else
      std::fprintf(stderr,
                   "tessel-bake: %s: not baked: %zu errors, %zu of them in lines no run reaches (which "
                   "could not run as written either)\n",
                   path.c_str(), errors, unreached);
    return tessel_tools::check_status(found);
  }
  return 0;
}

int bake_into_image(const std::string& image_path, const std::string& path, const std::string& out_path) {
  const tessel_tools::ImageFormat format = tessel_tools::image_format(image_path);
  if (format == tessel_tools::ImageFormat::unknown) {
    std::fprintf(stderr, "tessel-bake: %s: is no .elf, .hex or .bin image\n", image_path.c_str());
    return tessel_tools::EXIT_USAGE;
  }
  const tessel_tools::ImageFormat out_format = tessel_tools::image_format(out_path);
  if (out_format != tessel_tools::ImageFormat::unknown && out_format != format) {
    std::fprintf(stderr, "tessel-bake: %s: the output is written in the image's format, %s\n",
                 out_path.c_str(), image_path.substr(image_path.rfind('.')).c_str());
    return tessel_tools::EXIT_USAGE;
  }
  for (const std::string& input : {image_path, path}) {
    if (tessel_tools::same_file(out_path, input)) {
      std::fprintf(stderr,
                   "tessel-bake: %s: -o names an input of the bake: the output must be another file\n",
                   out_path.c_str());
      return tessel_tools::EXIT_USAGE;
    }
  }
  tessel_tools::LoadedProgram program;
  if (const int status = load_and_check(path, program)) return status;
  const tessel_tools::ImageFile image = tessel_tools::read_image_file(image_path, format);
  if (!image.ok) {
    std::fprintf(stderr, "tessel-bake: %s: %s\n", image_path.c_str(), image.error.c_str());
    return image.status;
  }
  const tessel_tools::PatchedImage patched =
      tessel_tools::patch_image(image.bytes, format, tessel_tools::slot_contents(program.text));
  if (!patched.ok) {
    std::fprintf(stderr, "tessel-bake: %s: %s\n", image_path.c_str(), patched.error.c_str());
    return tessel_tools::EXIT_BAD_IMAGE;
  }
  const std::string failure = tessel_tools::write_output_file(out_path, patched.bytes);
  if (!failure.empty()) {
    std::fprintf(stderr, "tessel-bake: %s: cannot be written: %s\n", out_path.c_str(), failure.c_str());
    return tessel_tools::EXIT_UNWRITABLE;
  }
  return 0;
}

const char* slot_status_name(int status) {
  switch (status) {
    case PROGRAM_SLOT_INTACT: return "intact";
    case PROGRAM_SLOT_ERASED: return "erased";
    case PROGRAM_SLOT_WRONG_FORMAT: return "another format";
    case PROGRAM_SLOT_TOO_LONG: return "too long";
    case PROGRAM_SLOT_BAD_CRC: return "a CRC that does not match";
    case PROGRAM_SLOT_BAD_BYTE: return "a NUL or 0x01 in its text";
    default: return "unknown";
  }
}

// --verify (what the image holds) or --flash (the flash it writes).
int verify_image(const std::string& image_path, bool flash) {
  const tessel_tools::ImageFormat format = tessel_tools::image_format(image_path);
  tessel_tools::ImageCheck c;
  int status = tessel_tools::EXIT_BAD_IMAGE;
  if (format == tessel_tools::ImageFormat::unknown) {
    c.error = "is no .elf, .hex or .bin image";
  } else {
    tessel_tools::ImageFile image = tessel_tools::read_image_file(image_path, format);
    if (!image.ok) {
      c.error = image.error;
      status = image.status;
    } else {
      c = tessel_tools::check_image(image.bytes, format);
      if (c.ok && c.slot_only) {
        c.ok = false;
        c.error =
            "is the program slot alone (a slot's .bin), with no code: a run or a flash takes the whole image "
            "(tessel-bake --image takes a slot's .bin)";
      }
    }
  }
  if (!c.ok) {
    std::fprintf(stderr, "tessel-bake: %s: %s\n", image_path.c_str(), c.error.c_str());
    return status;
  }
  if (flash) {
    if (std::fwrite(c.flash.data(), 1, c.flash.size(), stdout) != c.flash.size() ||
        std::fflush(stdout) != 0) {
      std::fprintf(stderr, "tessel-bake: standard output cannot be written: %s\n", std::strerror(errno));
      return tessel_tools::EXIT_UNWRITABLE;
    }
    return 0;
  }
  static constexpr const char* format_names[] = {"elf", "hex", "bin"};
  std::printf("%s: an image of this firmware\n", tessel_tools::report_escaped(image_path).c_str());
  std::printf("format: %s\n", format_names[static_cast<int>(format)]);
  std::printf("code: %#010x-%#010x, CRC-32 0x%08x (sector 0, 0xFF where the image gives nothing)\n",
              static_cast<unsigned>(c.code_first), static_cast<unsigned>(c.code_last),
              static_cast<unsigned>(c.code_crc));
  std::printf("slot: %#010x, %u bytes: %s (status %d)", static_cast<unsigned>(PROGRAM_SLOT_ADDRESS),
              static_cast<unsigned>(PROGRAM_SLOT_SIZE), slot_status_name(c.slot_status), c.slot_status);
  if (c.slot_status == PROGRAM_SLOT_INTACT)
    std::printf(", %u bytes of text, CRC-32 0x%08x", static_cast<unsigned>(c.slot_length),
                static_cast<unsigned>(c.slot_crc));
  std::printf("\n");
  if (format == tessel_tools::ImageFormat::elf)
    std::printf("symbols: %s\n", c.symbols ? "yes" : "none (no .symtab)");
  std::printf("status: 0\n");
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) return tessel_tools::EXIT_UNWRITABLE;
  return 0;
}

int bake_for_the_build(const std::string& path, const char* inc_path, const char* lines_path) {
  tessel_tools::LoadedProgram program;
  if (const int status = load_and_check(path, program)) return status;
  const std::string contents = "// Made by tessel-bake from " + tessel_tools::report_escaped(path) +
                               ": the program slot's header and " + std::to_string(program.text.size()) +
                               " bytes of text.\n" +
                               "alignas(4) [[gnu::section(\".program_slot\"), gnu::used]] const unsigned "
                               "char program_slot_image[] = {\n" +
                               as_initialiser(tessel_tools::slot_program(program.text)) + "};\n";
  if (const std::string failure = write_if_changed(inc_path, contents); !failure.empty()) {
    std::fprintf(stderr, "tessel-bake: %s: cannot be written: %s\n", inc_path, failure.c_str());
    return tessel_tools::EXIT_UNWRITABLE;
  }
  if (lines_path != nullptr) {
    // For the tools that report a run of the image: the program's name and
    // its CRC (which tells whether the slot still holds it), then each
    // line's number and text, tab-separated.
    char crc[16];
    std::snprintf(
        crc, sizeof crc, "0x%08x",
        program_slot_crc32(reinterpret_cast<const unsigned char*>(program.text.data()), program.text.size()));
    std::string lines = "program\t" + tessel_tools::report_escaped(path) + "\ncrc\t" + crc + "\n";
    for (const tessel_tools::ProgramLine& line : tessel_tools::program_lines(program.text))
      lines += std::to_string(line.number) + "\t" + tessel_tools::report_escaped(line.text) + "\n";
    if (const std::string failure = write_if_changed(lines_path, lines); !failure.empty()) {
      std::fprintf(stderr, "tessel-bake: %s: cannot be written: %s\n", lines_path, failure.c_str());
      return tessel_tools::EXIT_UNWRITABLE;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past a file-size limit then fails (EFBIG) and is reported, with
  // status 17 and no part of the file left, as a full disk is, instead of
  // the limit's signal ending the tool.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage_text, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("tessel-bake %s\n", TESSEL_VERSION);
    return 0;
  }
  if (argc == 3 && (std::strcmp(argv[1], "--verify") == 0 || std::strcmp(argv[1], "--flash") == 0))
    return verify_image(argv[2], std::strcmp(argv[1], "--flash") == 0);
  if (argc >= 2 && (std::strcmp(argv[1], "--verify") == 0 || std::strcmp(argv[1], "--flash") == 0)) {
    std::fputs(usage_text, stderr);
    return tessel_tools::EXIT_USAGE;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--image") == 0) {
    if (argc != 6 || std::strcmp(argv[4], "-o") != 0) {
      std::fputs(usage_text, stderr);
      return tessel_tools::EXIT_USAGE;
    }
    return bake_into_image(argv[2], argv[3], argv[5]);
  }
  if (argc != 3 && argc != 4) {
    std::fputs(usage_text, stderr);
    return tessel_tools::EXIT_USAGE;
  }
  return bake_for_the_build(argv[1], argv[2], argc == 4 ? argv[3] : nullptr);
}
