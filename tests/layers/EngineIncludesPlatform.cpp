// Must not compile: the package side does not paint.
#include "platform/tkColor.h"
