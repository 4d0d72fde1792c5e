// The JSON reader on arbitrary bytes: it either refuses the text with an
// EPkgError or gives a value that the layout writer writes and the reader
// reads back unchanged. Reading with the "entries" member streamed gives the
// same answer as reading the whole tree, and so do reading its elements as
// flat records and reading with the "body" member taken out.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "engine/zdCommon.h"

namespace {

void roundTrip(std::string_view text, bool refuseRepeated) {
  boost::json::value v;
  try {
    v = ParseJSON(text, refuseRepeated);
  } catch (const EPkgError&) {
    return;
  }
  const std::string written = FormatJSON(v);
  boost::json::value back;
  try {
    back = ParseJSON(written, true);
  } catch (const EPkgError&) {
    std::abort();  // the reader must take what the writer writes
  }
  if (back != v || FormatJSON(back) != written) std::abort();
}

// The streamed reader refuses exactly what the whole reader refuses, with the
// same message, and its elements put back make the same tree.
void sameWhenStreamed(std::string_view text) {
  std::string wholeError, streamedError;
  boost::json::value whole, streamed;
  boost::json::array elements;
  try {
    whole = ParseJSON(text, true);
  } catch (const EPkgError& e) {
    wholeError = e.what();
  }
  try {
    streamed = ParseJSONStreamed(text, "entries",
                                 [&](boost::json::value& v) { elements.emplace_back(v); });
  } catch (const EPkgError& e) {
    streamedError = e.what();
  }
  if (wholeError != streamedError) std::abort();
  if (!wholeError.empty()) return;
  bool restored = false;
  if (boost::json::object* top = streamed.if_object()) {
    if (auto it = top->find("entries"); it != top->end() && it->value().is_array()) {
      if (!it->value().get_array().empty()) std::abort();
      it->value() = std::move(elements);
      restored = true;
    }
  }
  if (!restored && !elements.empty()) std::abort();
  if (streamed != whole) std::abort();

  // Read as flat records, the elements and the rest are the same again.
  std::string recordsError;
  boost::json::value rest;
  boost::json::array fromRecords;
  try {
    rest = ParseJSONStreamedItems(
        text, "entries", [&](const TJsonItem& item) { fromRecords.push_back(item.ToValue()); },
        "homes", [](std::string_view, boost::json::value&) {});
  } catch (const EPkgError& e) {
    recordsError = e.what();
  }
  if (!recordsError.empty()) std::abort();
  if (boost::json::object* top = rest.if_object()) {
    if (auto it = top->find("entries"); it != top->end() && it->value().is_array()) {
      it->value() = std::move(fromRecords);
    }
    // The streamed "homes" members come back as an empty object.
    if (auto it = top->find("homes"); it != top->end() && it->value().is_object()) {
      it->value() = whole.as_object().at("homes");
    }
  }
  if (rest != whole) std::abort();
}

// Taking "body" out refuses what the whole reader refuses, with the same
// message, and otherwise gives the same tree with the body's text beside it.
void sameWhenTaken(std::string_view text) {
  std::string wholeError, takenError;
  boost::json::value whole, rest;
  std::optional<std::string> taken;
  try {
    whole = ParseJSON(text, true);
  } catch (const EPkgError& e) {
    wholeError = e.what();
  }
  try {
    rest = ParseJSONTaking(std::string(text), "body", taken);
  } catch (const EPkgError& e) {
    takenError = e.what();
  }
  if (wholeError != takenError) std::abort();
  if (!wholeError.empty()) return;
  boost::json::object* top = whole.if_object();
  const boost::json::value* body = top ? JsonMember(*top, "body") : nullptr;
  if (!body || !body->is_string()) {
    if (taken) std::abort();
  } else {
    if (!taken || *taken != std::string_view(body->get_string())) std::abort();
    (*top)["body"] = "";
  }
  if (rest != whole) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  roundTrip(text, true);
  roundTrip(text, false);
  sameWhenStreamed(text);
  sameWhenTaken(text);
  return 0;
}
