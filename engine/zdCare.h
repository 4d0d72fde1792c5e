// Care of the machine's state: the clean-up of what earlier runs and crashed
// processes left behind, and the setup check of everything the program
// depends on.
#pragma once

#include <boost/json.hpp>

#include <cstdint>
#include <string>

#include "engine/zdEngine.h"

// The setup check: one row {"area", "subject", "state", "text", "advice"} per
// finding, in a fixed order of areas.
boost::json::array Doctor(TBroker& broker);

// Clean-up: {"items": [{"kind", "path", "bytes"}...], "dry_run", "bytes"}.
// alsoRollbacks also removes releases kept only for a rollback.
boost::json::object Clean(TBroker& broker, bool dryRun, bool alsoRollbacks);
// 1023 bytes, 1.0 KB, 1.0 MB, 1.00 GB.
std::string SizeText(int64_t size);
