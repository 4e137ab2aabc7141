#pragma once
// ALSA's configuration probes for a PulseAudio server through libpulse with autospawn allowed,
// which for a desktop user without a running server would start one when the ALSA fallback
// opens its PCM. ForbidServerStart points libpulse's spawn command (PULSE_BINARY) at
// /bin/false, so that no probe can start a server. Our own connections never autospawn, so it
// changes nothing else.
//
// It changes the process environment, which is safe only while no other thread runs: call it
// at the top of main, before the toolkit or any capture thread starts.

namespace audio {

void ForbidServerStart();

}  // namespace audio
