#include "core/session.h"

// The one login state of the process.
TMySession MySession;
