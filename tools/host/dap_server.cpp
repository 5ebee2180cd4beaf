/*
 * Answers a client of the Debug Adapter Protocol and drives one BASIC program through an engine,
 * either in this process or on a remote target. receive() checks a message's envelope, handle()
 * returns the answer or throws, and receive() sends the response before the events that follow
 * from it. The run starts once launch and configurationDone have both succeeded. From then on
 * work() has to be called repeatedly, since it is what advances the program while running_ is set.
 * A stop passes through stopped(), which reports it or ends the session through finish(); the
 * boolean members decide which requests are accepted at each stage.
 */
#include "dap_server.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "exit_status.h"
#include "gdb_engine.h"
#include "program_loader.h"
#include "program_text.h"
#include "protocol/jsonrpc.h"
#include "run_report.h"
#include "tessel.h"

namespace tessel_dap {

namespace {

using tessel_protocol::RequestError;

// The threads answer and the stopped events must give the same number.
constexpr int thread_id = 1;
// The scopes' variable references; a FOR loop's fields are loop_fields + its index.
constexpr int numbers_ref = 1;
constexpr int strings_ref = 2;
constexpr int gosubs_ref = 3;
constexpr int loops_ref = 4;
constexpr int run_ref = 5;
// Well above the scopes' numbers, so the two cannot meet: the first loop is 100, the third 102. No
// reference is 0, which in the protocol means there is nothing to expand.
constexpr int loop_fields = 100;

// Ends a request from any depth of a handler: receive() catches the exception and sends its text
// as the failed response.
[[noreturn]] void fail(const std::string& why) {
  throw RequestError(tessel_protocol::error_code::request_failed, why);
}

// Variable 0 is a, or a$ as a string; 25 is z.
std::string variable_name(int v, bool string) {
  return std::string(1, static_cast<char>('a' + v)) + (string ? "$" : "");
}

// A string value as the program would write it in a literal.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

json variable(const std::string& name, const std::string& value, int reference = 0) {
  return {{"name", name}, {"value", value}, {"variablesReference", reference}};
}

// The length of the bytes at the end of s that begin a UTF-8 sequence the
// next bytes may complete; they wait for those.
std::size_t unfinished_tail(const std::string& s) {
  // A sequence has four bytes at most, so no more than three can be waiting for the rest.
  for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    const auto byte = static_cast<unsigned char>(s[s.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    // For a tail of E2 82, back 1 is a continuation byte and back 2 finds E2, which needs 3, so 2
    // bytes wait. With E2 82 AC the lead is found at back 3, nothing is lacking and the result is
    // 0.
    const std::size_t needs = byte >= 0xF0 && byte < 0xF8 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return needs > back ? back : 0;
  }
  return 0;
}

// Asks the file system instead of comparing names, so a relative path or a link to the same file
// matches. With the error_code overload, a file that does not exist gives false and not an
// exception.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

// A gdb server's address as gdb takes it: a host name or IPv4 address, or
// an IPv6 one in brackets, and a port.
bool host_and_port(const std::string& remote) {
  // The last colon starts the port, so the colons of a bracketed IPv6 address stay in the host.
  const std::size_t colon = remote.rfind(':');
  // At most 6 characters from the colon on leave at most 5 digits, so the port cannot grow past
  // 99999 in the loop below.
  if (colon == std::string::npos || colon == 0 || colon + 1 >= remote.size() || remote.size() - colon > 6)
    return false;
  long port = 0;
  for (std::size_t i = colon + 1; i < remote.size(); ++i) {
    if (remote[i] < '0' || remote[i] > '9') return false;
    port = port * 10 + (remote[i] - '0');
  }
  if (port < 1 || port > 65535) return false;
  std::string host = remote.substr(0, colon);
  // A bare [] is too short to count as bracketed, and is then refused for its brackets.
  const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  for (const char c : host) {
    const bool name = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    // Without brackets a colon in the host is refused: in ::1:3333 the host would be ::1, while
    // [::1]:3333 passes.
    if (!name && !(bracketed && c == ':')) return false;
  }
  // The host is not empty here, as a colon at position 0 was refused above. A host that looks like
  // a command-line option is turned away.
  return host.front() != '-';
}

std::string base_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

// A refused frame has no readable request to refer to, so its response carries request_seq 0 and
// an empty command.
void Server::receive(const tessel_protocol::Frame& frame) {
  if (frame.kind == tessel_protocol::Frame::Kind::refused) respond(0, "", false, frame.refusal, nullptr);
  if (frame.kind == tessel_protocol::Frame::Kind::body) receive(frame.body);
}

// Takes one message through to its end: parse, envelope, handler, response, events. Each message
// gets one response, except a response from the client, which is dropped.
void Server::receive(const std::string& body) {
  std::string error;
  const json message = tessel_protocol::parse(body, error);
  if (message.is_discarded()) {
    respond(0, "", false, error, nullptr);
    return;
  }
  if (!message.is_object()) {
    respond(0, "", false, "a message is a JSON object", nullptr);
    return;
  }
  const auto seq = message.find("seq");
  // Picked out before the envelope is judged, so that a refusal still names the request it
  // answers; 0 stands in when there is no integer.
  const json request_seq = seq != message.end() && seq->is_number_integer() ? *seq : json(0);
  const auto type = message.find("type");
  if (type != message.end() && *type == "response") return;  // this end sends no requests
  const auto command_at = message.find("command");
  const std::string command =
      command_at != message.end() && command_at->is_string() ? command_at->get<std::string>() : "";
  // Holds the first complaint only, in the order seq, type, command, arguments; empty means the
  // request may be handled.
  std::string envelope;
  if (seq == message.end() || !seq->is_number_integer())
    envelope = "a request's \"seq\" is an integer";
  else if (type == message.end() || *type != "request")
    envelope = "a message from the client is a request (\"type\": \"request\")";
  else if (command_at == message.end() || !command_at->is_string())
    envelope = "a request's \"command\" is a string";
  const auto arguments_at = message.find("arguments");
  // Absent and null arguments both become an empty object, so handlers can look up members without
  // checking for them.
  const json arguments =
      arguments_at == message.end() || arguments_at->is_null() ? json::object() : *arguments_at;
  if (envelope.empty() && !arguments.is_object()) envelope = "a request's \"arguments\" is an object";
  if (!envelope.empty()) {
    respond(request_seq, command, false, envelope, nullptr);
    return;
  }
  json answer;
  // Any standard exception out of a handler becomes a failed response, and the return skips the
  // events below. The session goes on.
  try {
    answer = handle(command, arguments);
  } catch (const std::exception& e) {
    respond(request_seq, command, false, e.what(), nullptr);
    return;
  }
  // The answer leaves before its events. The initialized event, which invites the client to send
  // breakpoints, follows launch and not initialize, because set_breakpoints needs the launched
  // program and its engine.
  respond(request_seq, command, true, "", answer);
  // What follows an answer: the events it promised.
  if (command == "launch") event("initialized", json::object());
  // The two requests may come in either order; whichever completes the pair starts the run.
  // started_ keeps a repeated configurationDone from starting it again.
  if ((command == "launch" || command == "configurationDone") && launched_ && configured_ && !started_) {
    try {
      start_run();
    } catch (const tessel_debug::TargetError& e) {
      lost_target(e.what(), e.status());
    } catch (const std::exception& e) {
      // An exception of another type carries no status of its own, so this one stands for it.
      lost_target(e.what(), tessel_tools::EXIT_EMULATOR);
    }
  }
  // The flag keeps the terminated event from going out twice, as when the run has already
  // finished. Unlike finish(), this sends no exit code.
  if (command == "terminate" && !terminated_) {
    terminated_ = true;
    running_ = false;
    event("terminated", json::object());
  }
}

// The checks form a ladder: initialize first, then nothing after disconnect, then the requests
// that are fine before a run, then those that need a program that is started, not over and paused.
// Moving a request across a rung changes when it is allowed. A null answer makes a response
// without a body.
json Server::handle(const std::string& command, const json& arguments) {
  if (command == "initialize") {
    if (initialized_) fail("initialize may come only once");
    initialized_ = true;
    return {{"supportsConfigurationDoneRequest", true},
            {"supportsTerminateRequest", true},
            {"supportsEvaluateForHovers", true}};
  }
  if (!initialized_) fail(command + " before initialize");
  if (done_) fail(command + " after disconnect: the session is over");
  if (command == "disconnect") {
    // With running_ false, work() returns at once, and done_ refuses later requests before they
    // can reach the engine released below.
    running_ = false;
    done_ = true;
    // The emulator and gdb end here; a board is let go and runs on.
    engine_.reset();
    return nullptr;
  }
  if (command == "launch") return launch(arguments);
  if (command == "configurationDone") {
    configured_ = true;
    return nullptr;
  }
  // Stands above the running_ check, so breakpoints can change while the program runs, between two
  // calls of work().
  if (command == "setBreakpoints") return set_breakpoints(arguments);
  if (command == "threads") return {{"threads", json::array({{{"id", thread_id}, {"name", "program"}}})}};
  // Only the answer is made here; receive() ends the run after sending it.
  if (command == "terminate") return nullptr;
  static const std::set<std::string> known = {"stackTrace", "scopes", "variables", "evaluate", "continue",
                                              "next",       "stepIn", "stepOut",   "pause"};
  // Once this has passed, the command is one of the names above. That is why evaluate, the last
  // one left, needs no test at the end.
  if (!known.contains(command)) fail("tessel-dap has no request \"" + command + "\"");
  if (!started_) fail(command + " before the program is launched and configured");
  if (terminated_) fail(command + ": the run is over");
  if (command == "pause") {
    // The stopped event does not come from here but from work(), once the engine reports the stop.
    // A pause while nothing runs succeeds and does nothing.
    if (running_) engine_->pause();
    return nullptr;
  }
  if (running_) fail(command + " while the program runs: pause it first");
  if (command == "continue") return resume(tessel_debug::Mode::run);
  if (command == "next") return resume(tessel_debug::Mode::over);
  if (command == "stepIn") return resume(tessel_debug::Mode::step);
  if (command == "stepOut") return resume(tessel_debug::Mode::out);
  if (command == "stackTrace") return stack_trace(arguments);
  if (command == "scopes") {
    // Called for its check alone. The scopes are the same for every frame, since the variables
    // belong to the whole program.
    tessel_protocol::count_member(arguments, "frameId", "arguments", TESSEL_MAX_GOSUBS);
    const auto scope = [](const char* name, int reference, bool expensive) {
      return json{{"name", name}, {"variablesReference", reference}, {"expensive", expensive}};
    };
    return {
        {"scopes", json::array({scope("Numbers", numbers_ref, false), scope("Strings", strings_ref, false),
                                scope("GOSUB stack", gosubs_ref, false), scope("FOR loops", loops_ref, false),
                                scope("Run", run_ref, false)})}};
  }
  if (command == "variables") return variables(arguments);
  return evaluate(arguments);
}

// Checks the arguments, loads the program, then opens the engine. launched_ is set last, so a
// launch that fails at any step may be tried again.
json Server::launch(const json& arguments) {
  if (launched_) fail("launch may come only once");
  const std::string target = tessel_protocol::optional_member(arguments, "target", "arguments") != nullptr
                                 ? tessel_protocol::string_member(arguments, "target", "arguments")
                                 : "host";
  if (target != "host" && target != "emulator" && target != "board")
    fail("target takes host, emulator or board, not \"" + tessel_tools::report_escaped(target) + "\"");
  const std::string path = tessel_protocol::string_member(arguments, "program", "arguments");
  // The loader's "-" is standard input, which carries the protocol here.
  if (path == "-") fail("arguments.program names a file; standard input carries the protocol");
  stop_on_entry_ = tessel_protocol::bool_member(arguments, "stopOnEntry", "arguments", false);
  // Capped at what a long holds, so the casts further down lose nothing even where long is
  // narrower than long long.
  long long max_lines = std::numeric_limits<long>::max();
  if (tessel_protocol::optional_member(arguments, "maxLines", "arguments") != nullptr) {
    max_lines =
        tessel_protocol::count_member(arguments, "maxLines", "arguments", std::numeric_limits<long>::max());
    if (max_lines == 0) fail("arguments.maxLines is a whole number from 1 up");
  }
  // A refusal is told twice: as output on the client's console and as the failed response.
  const tessel_tools::LoadedProgram program = tessel_tools::load_program_file(path);
  if (!program.ok) {
    const std::string why = tessel_tools::refusal_of(path, program);
    output("stderr", "tessel-dap: " + why + "\n");
    fail(why);
  }
  // An absent member reads as an empty string, so leaving out image or remote and giving it as ""
  // mean the same below.
  const auto text_member = [&](const char* name) {
    return tessel_protocol::optional_member(arguments, name, "arguments") != nullptr
               ? tessel_protocol::string_member(arguments, name, "arguments")
               : std::string();
  };
  const std::string image = text_member("image");
  const std::string remote = text_member("remote");
  if (target == "host" && (!image.empty() || !remote.empty()))
    fail("arguments.image and arguments.remote are for the emulator and board targets");
  if (target == "emulator" && !remote.empty()) fail("arguments.remote is for the board target");
  if (target == "board" && (remote.empty() || image.empty()))
    fail(
        "the board target takes arguments.remote (host:port of its gdb server) and arguments.image (its "
        ".elf)");
  if (!remote.empty() && !host_and_port(remote))
    fail("arguments.remote is host:port (a name or address, a colon, a port from 1 to 65535), not \"" +
         tessel_tools::report_escaped(remote) + "\"");
  // Kept for later requests: breakpoints are matched against this path, and rows_ turns file rows
  // into program lines and back.
  program_path_ = path;
  text_ = program.text;
  rows_ = tessel_debug::LineRows(program.text);
  if (target == "host") {
    // Handed to engine_ only after start() has returned, so an exception there leaves engine_ as
    // it was.
    auto here = std::make_unique<tessel_debug::Debugger>();
    here->start(program.text, static_cast<long>(max_lines));
    engine_ = std::move(here);
  } else {
    tessel_debug::RemoteSetup setup;
    setup.board = target == "board";
    // An image named in the launch wins over the server's option. bake looks only at the launch,
    // so it is set for an emulator even when the option supplies an image.
    setup.image = image.empty() ? options_.image : image;
    setup.bake = target == "emulator" && image.empty();
    setup.remote = remote;
    setup.text = program.text;
    setup.max_lines = static_cast<long>(max_lines);
    setup.gdb = options_.gdb;
    setup.qemu = options_.qemu;
    local_ = false;
    try {
      engine_ = tessel_debug::open_remote(setup);
    } catch (const tessel_debug::TargetError& e) {
      const std::string why = e.what();
      output("stderr", "tessel-dap: " + why + " (status " + std::to_string(e.status()) + ")\n");
      fail(why);
    }
    if (setup.board)
      output("console",
             "tessel-dap: the board's serial output does not pass through its debug port: read it on the "
             "board's "
             "console (make monitor)\n");
  }
  launched_ = true;
  return nullptr;
}

// Gives one entry for each row asked, in the order asked, because the client pairs them by
// position. A file other than the launched one does not fail the request: each of its entries
// comes back unverified with the reason.
json Server::set_breakpoints(const json& arguments) {
  const json& source = tessel_protocol::object_member(arguments, "source", "arguments");
  const std::string path = tessel_protocol::optional_member(source, "path", "arguments.source") != nullptr
                               ? tessel_protocol::string_member(source, "path", "arguments.source")
                               : "";
  std::vector<int> rows;
  if (tessel_protocol::optional_member(arguments, "breakpoints", "arguments") != nullptr) {
    const json& asked = tessel_protocol::array_member(arguments, "breakpoints", "arguments");
    for (std::size_t i = 0; i < asked.size(); ++i) {
      const std::string where = "arguments.breakpoints[" + std::to_string(i) + "]";
      if (!asked[i].is_object()) fail(where + " is not an object");
      // The bound of 1 << 30 keeps the cast to int exact.
      rows.push_back(static_cast<int>(tessel_protocol::count_member(asked[i], "line", where, 1 << 30)));
    }
  }
  std::string refusal;
  if (!launched_)
    refusal = "no program is launched yet";
  else if (path.empty() || !same_file(path, program_path_))
    refusal = "not the program launched (" + program_path_ + ")";
  json placed = json::array();
  // A set, because several rows can land on one line: with nothing on rows 3 and 4, breakpoints
  // there both move to the line on row 5.
  std::set<int> lines;
  for (const int row : rows) {
    if (!refusal.empty()) {
      placed.push_back({{"verified", false}, {"line", row}, {"message", refusal}});
      continue;
    }
    const tessel_debug::Placement at = rows_.place(row);
    if (!at.verified) {
      placed.push_back(
          {{"verified", false}, {"line", row}, {"message", "no line starts on or after this row"}});
      continue;
    }
    lines.insert(at.line);
    json one = {{"verified", true}, {"line", at.row}};
    // Two numberings meet here: "line" in the answer is a row of the file, while the message gives
    // the program's own line number.
    if (at.row != row) one["message"] = "moved to line " + std::to_string(at.line) + ", the next line";
    placed.push_back(one);
  }
  // An empty set is passed on too, which is how the client takes away its last breakpoint. A
  // refused request leaves the engine's breakpoints alone.
  if (refusal.empty()) engine_->set_breakpoints(lines);
  return {{"breakpoints", placed}};
}

json Server::stack_trace(const json& arguments) {
  (void)arguments;  // one thread, and a stack short enough to give whole
  const tessel_debug::State state = engine_->state();
  const json source = {{"name", base_name(program_path_)}, {"path", program_path_}};
  const auto frame = [&](int id, const std::string& name, int line) {
    // Rows count from 1 for the client, so a line without a row is shown at row 1.
    const int row = rows_.row_of(line);
    return json{{"id", id}, {"name", name}, {"source", source}, {"line", row > 0 ? row : 1}, {"column", 1}};
  };
  json frames = json::array({frame(0, "line " + std::to_string(state.line), state.line)});
  int id = 1;
  // A GOSUB a board made before the session has no calling line known: its
  // frame is where it returns to.
  for (auto held = state.gosubs.rbegin(); held != state.gosubs.rend(); ++held, ++id)
    frames.push_back(
        held->call_line != 0
            ? frame(id, "GOSUB in line " + std::to_string(held->call_line), held->call_line)
            : frame(id, "GOSUB returning to line " + std::to_string(held->return_line), held->return_line));
  return {{"stackFrames", frames}, {"totalFrames", frames.size()}};
}

// The reference picks what to list, and the state is read anew for each request. A loop's
// reference therefore holds only while that many loops are open; after that it ends in the refusal
// at the bottom.
json Server::variables(const json& arguments) {
  const long long reference =
      tessel_protocol::count_member(arguments, "variablesReference", "arguments", 1 << 20);
  const tessel_debug::State state = engine_->state();
  json list = json::array();
  if (reference == numbers_ref) {
    for (int v = 0; v < TESSEL_VARIABLES; ++v)
      list.push_back(
          variable(variable_name(v, false), std::to_string(state.numbers[static_cast<std::size_t>(v)])));
  } else if (reference == strings_ref) {
    for (int v = 0; v < TESSEL_VARIABLES; ++v)
      list.push_back(variable(variable_name(v, true), quoted(state.strings[static_cast<std::size_t>(v)])));
  } else if (reference == gosubs_ref) {
    // Oldest first and numbered from 1, the reverse of the order in stack_trace.
    for (std::size_t i = 0; i < state.gosubs.size(); ++i)
      list.push_back(variable(std::to_string(i + 1),
                              "GOSUB in line " + std::to_string(state.gosubs[i].call_line) +
                                  ", returns to line " + std::to_string(state.gosubs[i].return_line)));
  } else if (reference == loops_ref) {
    for (std::size_t i = 0; i < state.loops.size(); ++i) {
      const tessel_debug::ForLoop& loop = state.loops[i];
      // The nonzero reference makes the loop expandable; the client sends it back to get the
      // loop's fields.
      list.push_back(variable("FOR " + variable_name(loop.variable, false),
                              "to " + std::to_string(loop.limit) + " step " + std::to_string(loop.step) +
                                  ", back to line " + std::to_string(loop.line),
                              loop_fields + static_cast<int>(i)));
    }
  } else if (reference == run_ref) {
    list.push_back(variable("line", std::to_string(state.line)));
    list.push_back(variable("lines run", std::to_string(state.lines_run)));
    // An error's name takes the place of the outcome's, as it says more than that the run failed.
    list.push_back(variable("outcome", state.error != 0 ? tessel_tools::error_name(state.error)
                                                        : tessel_debug::stop_name(state.outcome)));
  } else if (reference >= loop_fields &&
             reference < loop_fields + static_cast<long long>(state.loops.size())) {
    // The test above keeps the index in range: with three loops open, 100 to 102 give 0 to 2.
    const tessel_debug::ForLoop& loop = state.loops[static_cast<std::size_t>(reference - loop_fields)];
    list.push_back(variable("variable", variable_name(loop.variable, false)));
    list.push_back(variable("limit", std::to_string(loop.limit)));
    list.push_back(variable("step", std::to_string(loop.step)));
    list.push_back(variable("line", std::to_string(loop.line)));
  } else {
    fail("no variables of reference " + std::to_string(reference));
  }
  return {{"variables", list}};
}

// Computes nothing: the expression has to come down to the name of one variable, whose value is
// read from the state.
json Server::evaluate(const json& arguments) {
  const std::string expression = tessel_protocol::string_member(arguments, "expression", "arguments");
  std::string name;
  // Blanks go and capitals are lowered, so " A $" reads a$. Since blanks go everywhere, "a b"
  // becomes ab and is refused below.
  for (const char c : expression)
    if (c != ' ' && c != '\t') name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  const bool string = name.size() == 2 && name[1] == '$';
  // The length is tested first, so name[0] is read only when there is one.
  if ((name.size() != 1 && !string) || name[0] < 'a' || name[0] > 'z')
    fail("only a variable's name is evaluated (a to z, a$ to z$), not \"" +
         tessel_tools::report_escaped(expression) + "\"");
  const tessel_debug::State state = engine_->state();
  const auto v = static_cast<std::size_t>(name[0] - 'a');
  return {{"result", string ? quoted(state.strings[v]) : std::to_string(state.numbers[v])},
          {"variablesReference", 0}};
}

// Runs nothing itself: it sets the mode, and the next work() advances the program, so the response
// is out before any output of the run.
json Server::resume(tessel_debug::Mode mode) {
  // After the stop at an error, whose state was there to be seen, a resume
  // ends the session (work() says how).
  if (!failure_shown_) engine_->begin(mode);
  // Set after a shown error as well, so that work() gets to the branch that finishes the session.
  running_ = true;
  return {{"allThreadsContinued", true}};
}

// Chooses how the run begins. An engine that is already over is reported at once. A stop on entry
// comes before a breakpoint on the first line, so the client sees one stop and not two. Otherwise
// the program is set running for work().
void Server::start_run() {
  started_ = true;
  if (engine_->over()) {
    stopped(engine_->outcome());
  } else if (stop_on_entry_) {
    stopped(tessel_debug::Stop::entry);
  } else if (engine_->first_stop() == tessel_debug::Stop::breakpoint) {
    stopped(tessel_debug::Stop::breakpoint);
  } else {
    engine_->begin(tessel_debug::Mode::run);
    running_ = true;
  }
}

// The budget limits one slice of the run, so the caller gets control back and can read requests, a
// pause among them, between slices.
void Server::work(long budget) {
  if (!running_) return;
  try {
    // The error was already shown as a stop, so there is nothing to run: the session ends with the
    // error's number as its exit code.
    if (failure_shown_) {
      running_ = false;
      finish(engine_->state().error);
      return;
    }
    const tessel_debug::Stop why = engine_->resume(budget);
    // Done before looking at why, so output shows up during a long run and not just at its stops.
    // Once the program is over nothing more can complete a held tail, so all of it goes.
    flush_output(engine_->over());
    if (why == tessel_debug::Stop::none) return;
    running_ = false;
    stopped(why);
  } catch (const tessel_debug::TargetError& e) {
    lost_target(e.what(), e.status());
  } catch (const std::exception& e) {
    lost_target(e.what(), tessel_tools::EXIT_EMULATOR);
  }
}

// A target that failed under a run: one line, and the session ends with the
// status that says why.
void Server::lost_target(const std::string& why, int status) {
  running_ = false;
  // What the program printed goes out ahead of the message about the failure.
  flush_output(true);
  output("stderr", "tessel-dap: " + why + " (status " + std::to_string(status) + ")\n");
  // Keeps exited and terminated from being sent again after the session has been reported over.
  if (!terminated_) finish(status);
}

// The end of the program and the line limit finish the session. The other stops, an error
// included, leave it open so that the variables and the stack can be looked at.
void Server::stopped(tessel_debug::Stop why) {
  // Sends the held tail too, so the client has all the output before it hears of the stop.
  flush_output(true);
  using tessel_debug::Stop;
  if (why == Stop::ended) {
    finish(tessel_tools::EXIT_CLEAN);
    return;
  }
  if (why == Stop::line_limit) {
    const tessel_debug::State state = engine_->state();
    const long lines = state.lines_run;
    output("stderr", "tessel-dap: " + base_name(program_path_) + ": stopped after " + std::to_string(lines) +
                         (lines == 1 ? " line" : " lines") + " (maxLines), in line " +
                         std::to_string(state.line) + "\n");
    finish(tessel_tools::EXIT_LINE_LIMIT);
    return;
  }
  json body = {
      {"reason", tessel_debug::stop_name(why)}, {"threadId", thread_id}, {"allThreadsStopped", true}};
  if (why == Stop::failed) {
    const tessel_debug::FailureView report = engine_->failure();
    output("stderr", "tessel-dap: " + program_path_ + ":" + std::to_string(report.row) + ":" +
                         std::to_string(report.column) + ": " + report.text + "\n");
    body["description"] = tessel_tools::error_name(engine_->state().error);
    body["text"] = report.text;
    // From now on resume() no longer calls the engine, and the next work() finishes the session.
    failure_shown_ = true;
  }
  event("stopped", body);
}

// Once terminated_ is set, handle() refuses the requests that need a live run.
void Server::finish(int status) {
  terminated_ = true;
  event("exited", {{"exitCode", status}});
  event("terminated", json::object());
}

// Moves the engine's serial output to the client, turning \r\n into \n. serial_ holds bytes
// between calls: unless all is set, an unfinished UTF-8 sequence or a final \r waits there for
// what comes next.
void Server::flush_output(bool all) {
  // After a disconnect there is no engine to read from.
  if (engine_) serial_ += engine_->take_serial();
  std::string text;
  std::size_t keep = all ? 0 : unfinished_tail(serial_);
  // The \n of a \r\n may come with the next read; a \r sent now could no longer be dropped.
  if (!all && keep == 0 && !serial_.empty() && serial_.back() == '\r') keep = 1;
  // Skips a \r only when \n follows it: A\r\nB is sent as A\nB, while a \r before any other
  // character stays.
  for (std::size_t i = 0; i + keep < serial_.size(); ++i)
    if (serial_[i] != '\r' || i + 1 >= serial_.size() || serial_[i + 1] != '\n') text += serial_[i];
  // Leaves just the last keep bytes, the ones that were not sent.
  serial_.erase(0, serial_.size() - keep);
  if (!text.empty()) output("stdout", text);
}

void Server::output(const std::string& category, const std::string& text) {
  event("output", {{"category", category}, {"output", text}});
}

void Server::event(const std::string& name, const json& body) {
  // Events and responses draw on the same counter, so the numbers follow the order of sending.
  send_(tessel_protocol::framed({{"seq", ++seq_}, {"type", "event"}, {"event", name}, {"body", body}}));
}

void Server::respond(const json& request_seq, const std::string& command, bool success,
                     const std::string& message, const json& body) {
  json m = {{"seq", ++seq_},
            {"type", "response"},
            {"request_seq", request_seq},
            {"success", success},
            {"command", command}};
  // Message and body are left out when there is nothing to say; callers pass nullptr for no body.
  if (!message.empty()) m["message"] = message;
  if (!body.is_null()) m["body"] = body;
  send_(tessel_protocol::framed(m));
}

}  // namespace tessel_dap
