/*
 * Resolves URI references and turns file URIs into local paths, both on top of uriparser. Each
 * function parses its strings into ParsedUri objects, whose text ranges point into those strings,
 * so the strings must outlive the objects. Out is cleared first and filled only at the end, so a
 * failed call leaves it empty.
 */
#include "base/UriResolve.h"

#include <uriparser/Uri.h>

#include <vector>

#include "base/pasStrings.h"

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
    // uriparser frees its partial work when parsing fails, so parsed_ is then false and the
    // destructor frees nothing.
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
  // chars excludes the terminator, hence one more here and in the limit passed below.
  std::vector<char> buffer(static_cast<size_t>(chars) + 1);
  if (uriToStringA(buffer.data(), result.Get(), chars + 1, nullptr) != URI_SUCCESS) return false;
  Out.assign(buffer.data());
  return true;
}

bool LocalFileName(const std::string& Uri, std::string& Out) {
  Out.clear();
  ParsedUri parsed;
  if (!parsed.Parse(Uri)) return false;
  const UriUriA* u = parsed.Get();
  const auto text = [](const UriTextRangeA& R) {
    return R.first ? std::string(R.first, R.afterLast) : std::string();
  };
  if (!pas::sameText(text(u->scheme), "file")) return false;
  const std::string host = text(u->hostText);
  if (!host.empty() && !pas::sameText(host, "localhost")) return false;
  // "file:a/b" has neither a leading slash nor a host part, so it names no absolute path.
  if (!u->absolutePath && u->hostText.first == nullptr) return false;
  std::string path;
  for (const UriPathSegmentA* seg = u->pathHead; seg; seg = seg->next) {
    std::string part = text(seg->text);
    part.push_back('\0');
    const char* end = uriUnescapeInPlaceExA(part.data(), URI_FALSE, URI_BR_DONT_TOUCH);
    part.resize(static_cast<size_t>(end - part.data()));
    if (part.find('\0') != std::string::npos) return false;
    path += "/" + part;
  }
  if (path.empty()) return false;
  Out = path;
  return true;
}

}  // namespace uri
