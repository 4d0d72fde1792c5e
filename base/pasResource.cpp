#include "base/pasResource.h"

namespace pas {

std::string LoadResString(const ResString& rs) { return std::string(rs.text); }

}  // namespace pas
