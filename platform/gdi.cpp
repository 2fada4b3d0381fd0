#include "platform/gdi.h"
