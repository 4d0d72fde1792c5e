// Compiles: the layer below is there, so the refusals above are the layers'.
#include "Drimble/DrimDOM.h"
#include "base/pasStrings.h"
