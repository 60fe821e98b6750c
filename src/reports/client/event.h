// The records of an error report as the service reads them: events with
// their exceptions, frames and breadcrumbs, and performance transactions.
// Written by src/json in field order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"

namespace quorvane_lib::reports::client {

// Listed from least to most severe, so the underlying values rise with severity from 0 to 4.
enum class Level { Debug, Info, Warning, Error, Fatal };

// Gives each level its lower-case JSON name. A new enumerator needs an entry here too. The
// overload stays in the namespace of its type, where argument-dependent lookup through json::tag
// finds it; the same holds for the mappings below.
inline auto json_mapping(json::tag<Level>) {
  return json::enumeration<Level>({{"debug", Level::Debug},
                                   {"info", Level::Info},
                                   {"warning", Level::Warning},
                                   {"error", Level::Error},
                                   {"fatal", Level::Fatal}});
}

// One step that led up to an event. to_report_breadcrumb fills it from a Crumb, with the texts
// already scrubbed and shortened.
struct Breadcrumb {
  std::string timestamp;  // RFC 3339, UTC, milliseconds
  // The converter replaces this default with "query" or "user".
  std::string type = "default";
  std::string category;
  std::string message;
  Level level = Level::Info;
  // An ordered map, so the keys are walked in sorted order whatever order they were added in.
  std::map<std::string, json::Value> data;
};

// No field here is marked omit_none, so a crumb is meant to carry all its keys, even with an empty
// message or no data.
inline auto json_mapping(json::tag<Breadcrumb>) {
  return json::record<Breadcrumb>(
      "Breadcrumb", json::field("timestamp", &Breadcrumb::timestamp), json::field("type", &Breadcrumb::type),
      json::field("category", &Breadcrumb::category), json::field("message", &Breadcrumb::message),
      json::field("level", &Breadcrumb::level), json::field("data", &Breadcrumb::data));
}

// One call in a stack trace. What is known about a frame varies, so everything except in_app is
// optional.
struct Frame {
  std::optional<std::string> function;
  std::optional<std::string> filename;
  std::optional<std::string> abs_path;
  // Optional rather than 0 when unknown, so that a missing line cannot be mistaken for a real
  // number.
  std::optional<std::uint64_t> lineno;
  std::optional<std::uint64_t> colno;
  // Frames count as the program's own unless whoever builds them says otherwise.
  bool in_app = true;
};

// omit_none leaves an unknown member out of the JSON instead of writing a null.
inline auto json_mapping(json::tag<Frame>) {
  return json::record<Frame>("Frame", json::field("function", &Frame::function, json::omit_none),
                             json::field("filename", &Frame::filename, json::omit_none),
                             json::field("abs_path", &Frame::abs_path, json::omit_none),
                             json::field("lineno", &Frame::lineno, json::omit_none),
                             json::field("colno", &Frame::colno, json::omit_none),
                             json::field("in_app", &Frame::in_app));
}

// A wrapper around one list, because the report format expects an object with a "frames" key and
// not a bare array.
struct Stacktrace {
  std::vector<Frame> frames;
};

inline auto json_mapping(json::tag<Stacktrace>) {
  return json::record<Stacktrace>("Stacktrace", json::field("frames", &Stacktrace::frames));
}

// Tells how an exception was caught. The default is handled, so code that reports a crash has to
// set it to false.
struct Mechanism {
  std::string type;
  bool handled = true;
};

inline auto json_mapping(json::tag<Mechanism>) {
  return json::record<Mechanism>("Mechanism", json::field("type", &Mechanism::type),
                                 json::field("handled", &Mechanism::handled));
}

// One exception of a report: its type, its text and, when one was captured, its stack.
struct ExceptionValue {
  std::string type;
  std::string value;
  Mechanism mechanism;
  // Left empty when there is no trace, which differs from a trace with an empty list of frames:
  // the first drops the key, the second writes it.
  std::optional<Stacktrace> stacktrace;
};

inline auto json_mapping(json::tag<ExceptionValue>) {
  return json::record<ExceptionValue>("ExceptionValue", json::field("type", &ExceptionValue::type),
                                      json::field("value", &ExceptionValue::value),
                                      json::field("mechanism", &ExceptionValue::mechanism),
                                      json::field("stacktrace", &ExceptionValue::stacktrace, json::omit_none));
}

// Nested under "values" like Breadcrumbs, so that a report can hold several exceptions.
struct Exceptions {
  std::vector<ExceptionValue> values;
};

inline auto json_mapping(json::tag<Exceptions>) {
  return json::record<Exceptions>("Exceptions", json::field("values", &Exceptions::values));
}

// capture_event trims this list in place to the client's limit, removing from the front, so the
// crumbs must be in order from oldest to newest.
struct Breadcrumbs {
  std::vector<Breadcrumb> values;
};

inline auto json_mapping(json::tag<Breadcrumbs>) {
  return json::record<Breadcrumbs>("Breadcrumbs", json::field("values", &Breadcrumbs::values));
}

// The running system, from /etc/os-release and uname.
struct OsContext {
  // Stays "Linux" when neither os-release file gives a usable NAME.
  std::string name = "Linux";
  // Empty when there is no VERSION_ID, as on some rolling distributions, or when it is not valid
  // UTF-8.
  std::optional<std::string> version;
  std::optional<std::string> kernel_version;
};

inline auto json_mapping(json::tag<OsContext>) {
  return json::record<OsContext>("OsContext", json::field("name", &OsContext::name),
                                 json::field("version", &OsContext::version, json::omit_none),
                                 json::field("kernel_version", &OsContext::kernel_version, json::omit_none));
}

// Identifies a measured span. capture_transaction draws both ids at random for each call, so two
// transactions are not linked through them.
struct TraceContext {
  std::string trace_id;  // 32 hex
  std::string span_id;   // 16 hex
  std::string op;
  // capture_transaction leaves this as it is, so its transactions are reported as "ok".
  std::string status = "ok";
};

inline auto json_mapping(json::tag<TraceContext>) {
  return json::record<TraceContext>("TraceContext", json::field("trace_id", &TraceContext::trace_id),
                                    json::field("span_id", &TraceContext::span_id),
                                    json::field("op", &TraceContext::op),
                                    json::field("status", &TraceContext::status));
}

// Shared by events and transactions. new_event fills in just the system, while capture_transaction
// sets the trace as well.
struct Contexts {
  std::optional<TraceContext> trace;
  OsContext os;
};

// The trace is left out when empty, so an ordinary error event has no "trace" key; the system is
// written in both cases.
inline auto json_mapping(json::tag<Contexts>) {
  return json::record<Contexts>("Contexts", json::field("trace", &Contexts::trace, json::omit_none),
                                json::field("os", &Contexts::os));
}

// Names the sender of the report. The defaults are complete, so the client code does not set these
// members.
struct Sdk {
  std::string name = "quorvane.native";
  // QUORVANE_VERSION is a macro that has to be defined before this header is included, with a
  // value that can initialise a std::string.
  std::string version = QUORVANE_VERSION;
};

inline auto json_mapping(json::tag<Sdk>) {
  return json::record<Sdk>("Sdk", json::field("name", &Sdk::name), json::field("version", &Sdk::version));
}

// An error report on its way to the service. new_event sets the id, time, release, environment,
// server name and system; the caller adds what happened; capture_event trims the crumbs, runs the
// filter and moves the event into an envelope.
struct Event {
  // May be left empty by a caller that builds its own event: capture_event then draws an id. The
  // envelope carries the same id with hyphens.
  std::string event_id;   // 32 hex digits, no hyphens
  std::string timestamp;  // RFC 3339, UTC, milliseconds
  std::string platform = "native";
  // An event counts as an error unless its builder picks another level.
  Level level = Level::Error;
  std::optional<std::string> logger;
  std::optional<std::string> message;
  std::string release;
  std::string environment;
  // new_event assigns this from a plain string, so it has a value even when the option is empty,
  // and the key is then written with an empty text.
  std::optional<std::string> server_name;
  std::optional<std::vector<std::string>> fingerprint;
  std::map<std::string, std::string> tags;
  std::map<std::string, json::Value> extra;
  Breadcrumbs breadcrumbs;
  std::optional<Exceptions> exception;
  std::optional<json::Value> user;
  // Native crash data, as the client describes it; rewritten by the store.
  std::optional<json::Value> debug_meta;
  // Held as raw JSON, like user and debug_meta, so its shape is not checked by the types here.
  std::optional<json::Value> threads;
  Contexts contexts;
  Sdk sdk;
};

// The order of the fields is the order in the output. Optional members are marked omit_none; tags,
// extra and breadcrumbs are not, so their keys remain when they are empty.
inline auto json_mapping(json::tag<Event>) {
  return json::record<Event>(
      "Event", json::field("event_id", &Event::event_id), json::field("timestamp", &Event::timestamp),
      json::field("platform", &Event::platform), json::field("level", &Event::level),
      json::field("logger", &Event::logger, json::omit_none), json::field("message", &Event::message, json::omit_none),
      json::field("release", &Event::release), json::field("environment", &Event::environment),
      json::field("server_name", &Event::server_name, json::omit_none),
      json::field("fingerprint", &Event::fingerprint, json::omit_none), json::field("tags", &Event::tags),
      json::field("extra", &Event::extra), json::field("breadcrumbs", &Event::breadcrumbs),
      json::field("exception", &Event::exception, json::omit_none), json::field("user", &Event::user, json::omit_none),
      json::field("debug_meta", &Event::debug_meta, json::omit_none),
      json::field("threads", &Event::threads, json::omit_none), json::field("contexts", &Event::contexts),
      json::field("sdk", &Event::sdk));
}

// A measured span without children: the service's transaction event.
struct Transaction {
  // Without hyphens, as in Event; capture_transaction puts the hyphenated form on the envelope.
  std::string event_id;
  std::string type = "transaction";
  std::string transaction;  // the span's name
  // The start of the span; timestamp below is its end. Both are formatted from Unix milliseconds,
  // and the duration is the difference between them.
  std::string start_timestamp;
  std::string timestamp;
  std::string platform = "native";
  std::string release;
  std::string environment;
  // A plain string here, unlike in Event, so the key is written even when no name is configured.
  std::string server_name;
  std::map<std::string, std::string> tags;
  Contexts contexts;
  // Left empty by capture_transaction, since the measured span itself is described by the trace
  // context.
  std::vector<json::Value> spans;
  Sdk sdk;
};

// None of these fields is marked omit_none, so the empty list of spans is written as well. The
// optional parts inside contexts follow their own mapping.
inline auto json_mapping(json::tag<Transaction>) {
  return json::record<Transaction>(
      "Transaction", json::field("event_id", &Transaction::event_id), json::field("type", &Transaction::type),
      json::field("transaction", &Transaction::transaction),
      json::field("start_timestamp", &Transaction::start_timestamp), json::field("timestamp", &Transaction::timestamp),
      json::field("platform", &Transaction::platform), json::field("release", &Transaction::release),
      json::field("environment", &Transaction::environment), json::field("server_name", &Transaction::server_name),
      json::field("tags", &Transaction::tags), json::field("contexts", &Transaction::contexts),
      json::field("spans", &Transaction::spans), json::field("sdk", &Transaction::sdk));
}

// "0123…" (32) -> "0123…-…" (36); other texts unchanged.
std::string hyphenated_id(const std::string& hex32);
// The reverse: hyphens dropped.
std::string compact_id(const std::string& uuid);

// NAME and VERSION_ID of /etc/os-release (or /usr/lib/os-release), and the
// kernel release; read once.
const OsContext& os_context();

}  // namespace quorvane_lib::reports::client
