/*
 * Checks each JSON-RPC message and routes it to the handler registered for its method. receive()
 * parses a frame's body and passes it to dispatch(), which works through id, method and envelope,
 * then the session state, and only then calls the handler. Handlers read their parameters through
 * the member functions, whose RequestError dispatch() turns into an error answer. opened_ and
 * closed_ decide which requests are taken: the opening request must succeed before others are, and
 * close_requests() ends them all. Everything sent goes through framed() and send_.
 */
#include "jsonrpc.h"

namespace tessel_protocol {

namespace {

// The library calls every number "number", so integers and fractions are told apart here; 2.0 is
// held as a floating-point value and counts as a fraction.
const char* type_name(const json& value) {
  return value.is_number_integer() ? "an integer" : value.is_number() ? "a fraction" : value.type_name();
}

// With where "params", name "line" and the value "x", the refusal reads "params.line is string,
// not an integer".
[[noreturn]] void wrong(const std::string& where, const char* name, const char* wanted, const json& value) {
  throw RequestError(error_code::invalid_params,
                     where + "." + name + " is " + type_name(value) + ", not " + wanted);
}

}  // namespace

// On a value that is no object, find() gives end(), so the member is refused as missing. The
// reference returned points into object and lives no longer than it does.
const json& member(const json& object, const char* name, const std::string& where) {
  const auto found = object.find(name);
  if (found == object.end())
    throw RequestError(error_code::invalid_params, where + "." + name + " is missing");
  return *found;
}

// where goes unused because nothing is refused here; a caller that finds a wrong type reports it
// itself.
const json* optional_member(const json& object, const char* name, const std::string&) {
  const auto found = object.find(name);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

const json& object_member(const json& object, const char* name, const std::string& where) {
  const json& value = member(object, name, where);
  if (!value.is_object()) wrong(where, name, "an object", value);
  return value;
}

const json& array_member(const json& object, const char* name, const std::string& where) {
  const json& value = member(object, name, where);
  if (!value.is_array()) wrong(where, name, "an array", value);
  return value;
}

std::string string_member(const json& object, const char* name, const std::string& where) {
  const json& value = member(object, name, where);
  if (!value.is_string()) wrong(where, name, "a string", value);
  return value.get<std::string>();
}

// The parser holds integers from 0 up as unsigned, so a parsed integer of the signed kind is
// negative and falls through to the range refusal. With max 100, 7 is returned, 101 and -1 are out
// of range, and 1.5 is "a fraction, not an integer". max must not be negative: the cast to
// unsigned would make it huge.
long long count_member(const json& object, const char* name, const std::string& where, long long max) {
  const json& value = member(object, name, where);
  if (value.is_number_unsigned()) {
    if (value.get<unsigned long long>() <= static_cast<unsigned long long>(max))
      return static_cast<long long>(value.get<unsigned long long>());
  } else if (!value.is_number_integer()) {
    wrong(where, name, "an integer", value);
  }
  throw RequestError(error_code::invalid_params, where + "." + name + " is " + value.dump() +
                                                     ", out of the range 0 to " + std::to_string(max));
}

bool bool_member(const json& object, const char* name, const std::string& where, bool otherwise) {
  const json* value = optional_member(object, name, where);
  if (value == nullptr) return otherwise;
  if (!value->is_boolean()) wrong(where, name, "a boolean", *value);
  return value->get<bool>();
}

const json& params_object(const json& params) {
  // Static, so that the reference returned for left-out params stays valid after the call.
  static const json empty = json::object();
  if (params.is_null()) return empty;
  if (!params.is_object())
    throw RequestError(error_code::invalid_params,
                       "params is " + std::string(type_name(params)) + ", not an object");
  return params;
}

Endpoint::Endpoint(Send send, Log log, std::string opening)
    : send_(std::move(send)), log_(std::move(log)), opening_(std::move(opening)) {}

// A second handler for the same method replaces the first.
void Endpoint::on_request(const std::string& method, Request handler) {
  requests_[method] = std::move(handler);
}

void Endpoint::on_notification(const std::string& method, Notification handler) {
  notifications_[method] = std::move(handler);
}

void Endpoint::on_early_notification(const std::string& method, Notification handler) {
  early_[method] = std::move(handler);
}

void Endpoint::notify(const std::string& method, const json& params) {
  // The library reads a braced list of pairs that each begin with a string as an object, not as an
  // array.
  send_(framed({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}));
}

void Endpoint::answer(const json& id, const json& result) {
  send_(framed({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}));
}

void Endpoint::refuse(const json& id, int code, const std::string& message) {
  send_(framed({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}}));
}

void Endpoint::receive(const Frame& frame) {
  // No id could be read from a refused block, so the error goes out with a null id. A frame of
  // kind end sends nothing.
  if (frame.kind == Frame::Kind::refused) refuse(nullptr, error_code::parse_error, frame.refusal);
  if (frame.kind == Frame::Kind::body) receive(frame.body);
}

void Endpoint::receive(const std::string& body) {
  std::string error;
  const json message = parse(body, error);
  if (message.is_discarded()) {
    refuse(nullptr, error_code::parse_error, error);
    return;
  }
  try {
    dispatch(message);
  } catch (const std::exception& e) {
    // Only sending can throw here (a handler's throw is caught where it is
    // called, and answered).
    log_(std::string("a message was dropped: ") + e.what());
  }
}

void Endpoint::dispatch(const json& message) {
  if (!message.is_object()) {
    refuse(nullptr, error_code::invalid_request,
           message.is_array() ? "a batch of messages, which LSP does not use" : "a message is a JSON object");
    return;
  }
  const auto id_at = message.find("id");
  const bool has_id = id_at != message.end();
  // An id of null or 1.5 is present but not valid: the message still counts as a request, and is
  // refused with a null id instead of being dropped as a notification.
  const bool id_valid = has_id && (id_at->is_string() || id_at->is_number_integer());
  const json id = id_valid ? *id_at : json(nullptr);
  const auto method_at = message.find("method");
  if (method_at == message.end()) {
    // An answer to a request of ours (this end sends none), or nothing.
    if (message.contains("result") || message.contains("error")) return;
    refuse(id, error_code::invalid_request, "a message without \"method\"");
    return;
  }
  if (has_id && !id_valid) {
    refuse(nullptr, error_code::invalid_request,
           std::string("\"id\" is ") + type_name(*id_at) + ", not an integer or a string");
    return;
  }
  if (!method_at->is_string()) {
    refuse(id, error_code::invalid_request,
           std::string("\"method\" is ") + type_name(*method_at) + ", not a string");
    return;
  }
  const std::string method = method_at->get<std::string>();
  const auto version = message.find("jsonrpc");
  const auto params_at = message.find("params");
  const json params = params_at == message.end() ? json(nullptr) : *params_at;
  // Only noted here, since the outcome depends on the kind of message: a notification's fault is
  // logged, a request's is answered.
  std::string envelope;
  if (version == message.end() || *version != "2.0")
    envelope = "\"jsonrpc\" is not \"2.0\"";
  else if (!params.is_null() && !params.is_object() && !params.is_array())
    envelope = std::string("\"params\" is ") + type_name(params) + ", not an object or an array";
  if (!has_id) {
    // A notification: never answered, whatever it holds.
    const auto early = early_.find(method);
    const auto later = notifications_.find(method);
    // An early handler wins over an ordinary one for the same method and runs whatever opened_
    // says; an ordinary one needs the session open.
    const Notification* handler = early != early_.end()                      ? &early->second
                                  : opened_ && later != notifications_.end() ? &later->second
                                                                             : nullptr;
    if (!envelope.empty()) {
      log_(method + ": " + envelope);
    } else if (handler != nullptr) {
      try {
        (*handler)(params);
      } catch (const std::exception& e) {
        log_(method + ": " + e.what());
      }
    } else if (!opened_) {
      log_(method + " before " + opening_ + ": dropped");
    } else if (method.rfind("$/", 0) != 0) {
      // Unknown notifications whose method begins with "$/" are dropped without a log line, as LSP
      // lets a receiver ignore them.
      log_(method + ": not known, dropped");
    }
    return;
  }
  if (!envelope.empty()) {
    refuse(id, error_code::invalid_request, envelope);
    return;
  }
  // Tested ahead of the opening order, so that after close_requests() even the opening request
  // gets this refusal.
  if (closed_) {
    refuse(id, error_code::invalid_request, method + " after shutdown");
    return;
  }
  // The opening request is refused once opened_ is set, any other request until it is.
  if (method == opening_ ? opened_ : !opened_) {
    if (opened_)
      refuse(id, error_code::invalid_request, opening_ + " may come only once");
    else
      refuse(id, error_code::server_not_initialized, method + " before " + opening_);
    return;
  }
  const auto handler = requests_.find(method);
  if (handler == requests_.end()) {
    refuse(id, error_code::method_not_found, "no method " + method);
    return;
  }
  json result;
  try {
    result = handler->second(params);
  } catch (const RequestError& e) {
    refuse(id, e.code, e.what());
    return;
  } catch (const json::exception& e) {
    refuse(id, error_code::invalid_params, e.what());
    return;
  } catch (const std::exception& e) {
    refuse(id, error_code::internal_error, e.what());
    return;
  }
  // Set only when the handler returned, so an opening request that failed may be sent again.
  if (method == opening_) opened_ = true;
  answer(id, result);
}

}  // namespace tessel_protocol
