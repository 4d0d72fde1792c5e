// A control that includes Qt itself, which the probe must refuse.
#pragma once

#include <QtGui/QPainter>
#include "platform/tkCanvas.h"
