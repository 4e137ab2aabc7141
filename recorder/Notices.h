#pragma once
// When the recorder tells the user something while recording, and what it has told: a stall of
// the input once per stall; of a ring, a failed write once until one succeeds, its file deleted
// once, and the sound lost so far. Policy only: the texts are in RecorderTexts, the telling is
// the recorder's. Plain values, used on the UI thread.

#include "platform/Types.h"

// Whether the input stands still long enough to be told: checked every kCheckMs.
class CStallWatch {
public:
    static constexpr UINT kCheckMs = 500;
    static constexpr DWORD kStallMs = 2000;

    // Capture begins at now.
    void Begin(DWORD now);
    // A buffer arrived: the stall, if any, is over, and a later one is told again.
    void OnData(DWORD now);
    // At a check at now; soundQueued: sound the device handed back waits to be handled. True
    // when a stall is to be told now, once per stall.
    bool Check(DWORD now, bool soundQueued);

private:
    DWORD m_dwLastData = 0;   // the latest buffer, or the start
    DWORD m_dwLastCheck = 0;  // the latest check
    bool m_bTold = false;
};

// What the user has been told of one ring's recording; it travels with the ring.
struct RingTold {
    BOOL writeFail = FALSE;  // a failed write, until one succeeds again
    BOOL gone = FALSE;       // its file was deleted by someone else
    DWORD lostMs = 0;        // sound the input lost (filled with silence), told in every loss notice
};
