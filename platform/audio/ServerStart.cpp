/*
 * Points PULSE_BINARY at /bin/false, replacing any value already set.
 */
#include "platform/audio/ServerStart.h"

#include <cstdlib>

namespace audio {

void ForbidServerStart() { ::setenv("PULSE_BINARY", "/bin/false", 1); }

}  // namespace audio
