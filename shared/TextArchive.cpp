// The text archive codec lives here (see TextArchive.h).
#include "shared/NetworkMessages.h"
