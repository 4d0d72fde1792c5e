// URI reference resolution (RFC 3986) over uriparser.
#pragma once

#include <string>

namespace uri {

// Resolves Reference against the absolute URI Base. False (Out empty) when
// either does not parse or Base is not absolute.
bool ResolveReference(const std::string& Base, const std::string& Reference, std::string& Out);

// The local file name of a file: URI without a host (or with "localhost"),
// its path percent-decoded; query and fragment are not part of it. False (Out
// empty) for any other URI and for a path that decodes to a NUL byte.
bool LocalFileName(const std::string& Uri, std::string& Out);

}  // namespace uri
