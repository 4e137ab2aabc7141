/*
 * Supplies the empty default message map and runs a command's handler when the object's map chain
 * has an entry for it.
 */
#include "platform/ui/MessageMap.h"

const MessageMap& CCmdTarget::GetMessageMap() const
{
    static const MessageMap map(nullptr, {});
    return map;
}

bool CCmdTarget::OnCmdMsg(UINT id, UINT code)
{
    if (const MessageMapEntry* e = GetMessageMap().Find(WM_COMMAND, code, id)) {
        e->call(this, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code)), 0);
        return true;
    }
    return false;
}
