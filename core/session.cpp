#include "session.h"

TMySession MySession;
