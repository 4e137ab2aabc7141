/*
 * Builds the Japanese messages that depend on a cause, a file name or an amount; most fixed
 * wordings are constants in the header. The functions keep no state and show nothing: each returns
 * a finished CString, so they can be called in any order. File exceptions and mmio codes are
 * mapped to the same shared reasons, so a cause reads alike whichever way the file was opened.
 * Bytes and milliseconds are turned into minutes, seconds or megabytes here.
 */
#include "recorder/RecorderTexts.h"

#include "platform/file/Mmio.h"

namespace recorder_text {

CString RingFileError(const CFileException& e, const CFile& file, const char* pszRingFile, DWORD dwSize,
                      ULONGLONG cbReserve)
{
    // Only a full disk gets the long text with sizes; other causes keep the exception's own
    // message.
    if (e.m_cause != CFileException::diskFull)
        return e.GetErrorMessage();
    constexpr DWORD kBytesPerSecond = 176400;  // the ring's sound: 44 100 Hz, 2 channels, 16 bits
    // Whole seconds, the remainder dropped: 105,840,000 bytes give 600, shown as 10 minutes 0
    // seconds.
    const int nSeconds = static_cast<int>(dwSize / kBytesPerSecond);
    ULONGLONG cbFree = 0;
    // The result is kept apart from cbFree, which starts at 0: a failed query must not be reported
    // as 0.0 MB free.
    const bool knowFree = CFile::GetFreeSpace(file.GetFilePath(), cbFree);
    CString text, error;
    // The space named is cbReserve, which CRingFile rounds up to whole buffers, so it can exceed
    // the sound's own bytes. A megabyte here is 1,000,000 bytes.
    text.Format("%d 分 %d 秒の録音には、一時ファイル \"%s\" のために %.1f MB の空きが必要ですが、",
                nSeconds / 60, nSeconds % 60, pszRingFile, static_cast<double>(cbReserve) / 1e6);
    error = text;
    if (knowFree) {
        text.Format("空きは %.1f MB しかありません。", static_cast<double>(cbFree) / 1e6);
        error += text;
    } else {
        error += "それだけの空きがありません。";
    }
    error += "\n録音の長さを短くするか、ディスクの空きを増やしてください。";
    return error;
}

CString RingNotDeleted(const CFileException& e)
{
    CString text = "録音は書き出しましたが、一時ファイルを削除できませんでした。\n";
    text += e.GetErrorMessage();
    return text;
}

CString NextRingExists(const char* pszRingFile)
{
    CString text;
    text.Format("\"%s\" という名前のファイルが、すでにあります（消さずに残してあります）。", pszRingFile);
    return text;
}

CString NotARing(const char* pszRingFile)
{
    CString text;
    text.Format("作業フォルダーの \"%s\" は Corvantis の一時ファイルではないため、録音に使えません（消さずに残してあります）。\n"
                "このファイルを移動するか名前を変えてから、もう一度録音してください。",
                pszRingFile);
    return text;
}

CString OpenFileError(UINT wErrorRet)
{
    switch (wErrorRet) {
    case MMIOERR_FILENOTFOUND:
    case MMIOERR_PATHNOTFOUND: return kNoFolder;
    case MMIOERR_ACCESSDENIED: return kAccessDenied;
    case MMIOERR_SHARINGVIOLATION: return kInUse;
    default: return "ファイルを作成できませんでした。";
    }
}

CString OutputError(const CFileException& e)
{
    switch (e.m_cause) {
    case CFileException::fileNotFound:
    case CFileException::badPath: return kNoFolder;
    // One cause, two texts: a read-only disk or folder is told apart from a refused place or a
    // folder's name.
    case CFileException::accessDenied: return e.IsReadOnlyDisk() ? kReadOnlyDisk : kAccessDenied;
    case CFileException::sharingViolation: return kInUse;
    case CFileException::diskFull: return "ディスクがいっぱいです。";
    default: return e.GetErrorMessage();
    }
}

CString InputNotFound(const CString& strInput)
{
    return CString("入力 \"") + strInput +
           "\" が見つかりません。システムメニューでほかの入力を選ぶか、入力デバイスがつながっているかを確かめてください。";
}

CString NotResumed(const CString& strError, const CString& strWhy)
{
    CString text = strError;
    text += "\n\n録音デバイスを開き直せなかったため、録音は止まっています（";
    text += strWhy;
    text += "）。それまでの録音は一時ファイルに保持されています。";
    return text;
}

CString RingShrunk(DWORD dwSeconds)
{
    CString text;
    text.Format("ディスクがいっぱいになったため、一時ファイルをこれ以上大きくできません。\n"
                "録音は続けますが、これからは最新の %u 秒だけを保持します。",
                static_cast<unsigned>(dwSeconds));
    return text;
}

CString InputMoved(const char* pszInput)
{
    CString text;
    text.Format("録音する入力が \"%s\" に変わりました（それまでの入力が外されたか、サウンドの設定で切り替えられました）。\n"
                "録音はそのまま続いています。",
                pszInput);
    return text;
}

CString SoundLost(DWORD dwMs, DWORD dwTotalMs)
{
    CString text, total;
    text.Format("録音が止まっていた間に、約 %.1f 秒の音が失われました（サウンドサーバーや入力デバイスが保持できる長さを超えました）。\n",
                static_cast<double>(dwMs) / 1000.0);
    // At the first loss both values are equal and the total would only repeat it. A loss of 500 ms
    // after one of 1500 ms gives 0.5 seconds, then a total of 2.0.
    if (dwTotalMs != dwMs) {
        total.Format("この録音で失われた音は、合わせて約 %.1f 秒です。\n", static_cast<double>(dwTotalMs) / 1000.0);
        text += total;
    }
    text += "失われた部分は無音で埋めてあるため、ファイルの時刻はずれません。録音はそのまま続いています。";
    return text;
}

CString NextRingTurned(double seconds)
{
    CString text;
    text.Format("書き出しに時間がかかったため、次の録音の最初の約 %.1f 秒は録音の長さを超え、保持されませんでした。\n"
                "録音はそのまま続いています。",
                seconds);
    return text;
}

CString NotPutBack(const CString& strWhy, double seconds)
{
    CString text;
    text.Format("書き出しに失敗したあと、その間に録音した音を一時ファイルに戻せませんでした（%s）。\n"
                "約 %.1f 秒の音が失われました。録音はそのまま続いています。",
                strWhy.GetString(), seconds);
    return text;
}

CString FormatNotWritable(OutputFormat format)
{
    CString formats;
    for (const OutputFormatInfo& info : kOutputFormats) {
        if (!IsOutputFormatAvailable(info.format))
            continue;
        // The separator depends on the text so far, not on the index, since skipped formats may
        // come first and must leave no stray mark.
        if (!formats.IsEmpty())
            formats += "、";
        formats += CString(info.name) + "（." + info.extension + "）";
    }
    CString text;
    // Format takes C-style arguments, so the list is passed as a plain pointer. With no format
    // available the list after the colon is empty.
    text.Format("%s 形式（.%s）のファイルは、この環境では書き出せません。\n書き出せる形式: %s", InfoOf(format).name,
                InfoOf(format).extension, formats.GetString());
    return text;
}

}  // namespace recorder_text
