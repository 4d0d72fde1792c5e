// Must not compile: Drimble sits below the package side.
#include "engine/zdCommon.h"
