// CString::LoadString: CString belongs to the file layer, but its strings come from the
// program's resources, which the ui layer reads.

#include "platform/file/CString.h"
#include "platform/ui/Resources.h"

BOOL CString::LoadString(UINT id)
{
    const char* text = FindStringResource(id);
    m_str = text ? text : "";
    return text != nullptr;
}
