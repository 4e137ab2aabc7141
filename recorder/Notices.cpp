#include "recorder/Notices.h"

void CStallWatch::Begin(DWORD now)
{
    m_bTold = false;
    m_dwLastData = m_dwLastCheck = now;
}

void CStallWatch::OnData(DWORD now)
{
    m_dwLastData = now;
    m_bTold = false;
}

bool CStallWatch::Check(DWORD now, bool soundQueued)
{
    // A check that comes late means the program itself stood still (a debugger, a machine
    // swapping hard): that time does not count against the input, which kept delivering.
    if (now - m_dwLastCheck > 2 * kCheckMs)
        m_dwLastData = now;
    m_dwLastCheck = now;
    // Sound the device already handed back, its message still queued, is no stall either.
    if (soundQueued)
        m_dwLastData = now;
    if (m_bTold || now - m_dwLastData < kStallMs)
        return false;
    m_bTold = true;
    return true;
}
