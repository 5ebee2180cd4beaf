// JSON-RPC 2.0 over the framing, as LSP speaks it: requests answered exactly
// once, notifications never, and every message checked before a handler
// sees it. A handler reads its parameters through the readers below, which
// refuse a wrong type with -32602 and say where it stood; whatever a handler
// throws is caught here, so that no message ends the server.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "framing.h"

namespace tessel_protocol {

namespace error_code {
inline constexpr int parse_error = -32700;
inline constexpr int invalid_request = -32600;
inline constexpr int method_not_found = -32601;
inline constexpr int invalid_params = -32602;
inline constexpr int internal_error = -32603;
inline constexpr int server_not_initialized = -32002;
inline constexpr int request_failed = -32803;
}  // namespace error_code

// What a handler throws to answer with an error.
struct RequestError : std::runtime_error {
  RequestError(int error_code, const std::string& message) : std::runtime_error(message), code(error_code) {}
  int code;
};

// The member name of an object, which must be there; where names the object
// in the message ("params.textDocument") for the refusal.
const json& member(const json& object, const char* name, const std::string& where);
// The member if it is there and not null, else null.
const json* optional_member(const json& object, const char* name, const std::string& where);
const json& object_member(const json& object, const char* name, const std::string& where);
const json& array_member(const json& object, const char* name, const std::string& where);
std::string string_member(const json& object, const char* name, const std::string& where);
// An integer from 0 to max.
long long count_member(const json& object, const char* name, const std::string& where, long long max);
bool bool_member(const json& object, const char* name, const std::string& where, bool otherwise);
// params itself as an object (a request's params may be left out: an empty object).
const json& params_object(const json& params);

class Endpoint {
 public:
  using Send = std::function<void(const std::string& framed)>;
  using Log = std::function<void(const std::string& line)>;
  using Request = std::function<json(const json& params)>;
  using Notification = std::function<void(const json& params)>;

  // opening: the request that must come first ("initialize"); until it is
  // answered, other requests get -32002 and notifications are dropped.
  Endpoint(Send send, Log log, std::string opening);

  void on_request(const std::string& method, Request handler);
  void on_notification(const std::string& method, Notification handler);
  // Notifications a handler of the session ends with: they run before the
  // opening request too (LSP's "exit").
  void on_early_notification(const std::string& method, Notification handler);

  // After this, every request is refused with -32600 (LSP's "shutdown").
  void close_requests() { closed_ = true; }

  void notify(const std::string& method, const json& params);
  // One frame read: its answer (or none) sent.
  void receive(const Frame& frame);
  void receive(const std::string& body);

 private:
  void answer(const json& id, const json& result);
  void refuse(const json& id, int code, const std::string& message);
  void dispatch(const json& message);

  Send send_;
  Log log_;
  std::string opening_;
  bool opened_ = false;
  bool closed_ = false;
  std::map<std::string, Request> requests_;
  std::map<std::string, Notification> notifications_;
  std::map<std::string, Notification> early_;
};

}  // namespace tessel_protocol
