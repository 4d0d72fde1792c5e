#include "base/UriResolve.h"

#include <uriparser/Uri.h>

#include <vector>

namespace uri {

namespace {

// Owns one parsed URI so every exit frees it.
class ParsedUri {
 public:
  ParsedUri() = default;
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;
  ~ParsedUri() {
    if (parsed_) uriFreeUriMembersA(&uri_);
  }
  bool Parse(const std::string& text) {
    const char* error = nullptr;
    parsed_ =
        uriParseSingleUriExA(&uri_, text.data(), text.data() + text.size(), &error) == URI_SUCCESS;
    return parsed_;
  }
  UriUriA* Get() { return &uri_; }
  void MarkParsed() { parsed_ = true; }

 private:
  UriUriA uri_{};
  bool parsed_ = false;
};

}  // namespace

bool ResolveReference(const std::string& Base, const std::string& Reference, std::string& Out) {
  Out.clear();
  ParsedUri base, ref, result;
  if (!base.Parse(Base) || !ref.Parse(Reference)) return false;
  if (base.Get()->scheme.first == nullptr) return false;
  const int rc = uriAddBaseUriExA(result.Get(), ref.Get(), base.Get(), URI_RESOLVE_STRICTLY);
  // On failure uriparser has already released what it built.
  if (rc != URI_SUCCESS) return false;
  result.MarkParsed();
  int chars = 0;
  if (uriToStringCharsRequiredA(result.Get(), &chars) != URI_SUCCESS) return false;
  std::vector<char> buffer(static_cast<size_t>(chars) + 1);
  if (uriToStringA(buffer.data(), result.Get(), chars + 1, nullptr) != URI_SUCCESS) return false;
  Out.assign(buffer.data());
  return true;
}

}  // namespace uri
