// The image core's name for the size helpers, which live with the drawing
// layer so that both can use them.
#pragma once

#include "platform/checked_size.h"
