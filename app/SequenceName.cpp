/*
 * Splits the name at the end of its stem and splices the raised number into a copy.
 */
#include "app/SequenceName.h"

#include "platform/file/OutputFormat.h"

CString NextSequenceName(const CString& name)
{
    int end = name.GetLength();
    const int dot = name.ReverseFind('.');
    if (dot >= 0) {
        // An extension not listed stays part of the stem: "mix.v2" gives "mix.v003".
        for (const OutputFormatInfo& info : kOutputFormats)
            if (name.Mid(dot + 1).CompareNoCase(info.extension) == 0)
                end = dot;
    }

    int start = end;
    // Stopping at three digits, "rec1234" keeps its 1 and raises 234.
    while (start > 0 && end - start < 3 && name[start - 1] >= '0' && name[start - 1] <= '9')
        --start;

    int number = 0;
    for (int i = start; i < end; ++i)
        number = number * 10 + (name[i] - '0');

    CString digits;
    digits.Format("%03d", number + 1);
    CString result = name;
    // Without digits start equals end, so this deletes nothing and 001 is inserted.
    result.Delete(start, end - start);
    result.Insert(start, digits);
    return result;
}
