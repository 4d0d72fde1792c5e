// DrimStyle: the style engine object, its rule store and the style sheet reader.
#include "Drimble/DrimStyle.h"

TDrimStyler::TDrimStyler() = default;

TDrimStyler::~TDrimStyler() = default;
