// URI reference resolution (RFC 3986) over uriparser.
#pragma once

#include <string>

namespace uri {

// Resolves Reference against the absolute URI Base. False (Out empty) when
// either does not parse or Base is not absolute.
bool ResolveReference(const std::string& Base, const std::string& Reference, std::string& Out);

}  // namespace uri
