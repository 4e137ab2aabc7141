#include "platform/file/CFileException.h"

#ifdef _WIN32
#include "platform/file/win32/Win32File.h"
#else
#include "platform/file/PosixFile.h"
#endif

#include <cerrno>

namespace {
#ifdef _WIN32
// The system error of a link met where links are refused.
constexpr LONG kLinkRefused = static_cast<LONG>(corv::file_detail::kLinkRefused);
constexpr LONG kReadOnlyDisk = ERROR_WRITE_PROTECT;
constexpr LONG kIsAFolder = static_cast<LONG>(corv::file_detail::kIsAFolder);
constexpr LONG kNotAFile = static_cast<LONG>(corv::file_detail::kNotADiskFile);
#else
constexpr LONG kLinkRefused = ELOOP;
constexpr LONG kReadOnlyDisk = EROFS;
constexpr LONG kIsAFolder = EISDIR;
constexpr LONG kNotAFile = ENXIO;
#endif
}  // namespace

CFileException::CFileException(int cause, LONG lOsError, const char* fileName)
    : m_cause(cause), m_lOsError(lOsError), m_strFileName(fileName)
{
}

int CFileException::OsErrorToCause(LONG osError)
{
#ifdef _WIN32
    return corv::file_detail::MeaningOf(static_cast<DWORD>(osError)).cause;
#else
    return corv::file_detail::MeaningOf(static_cast<int>(osError)).cause;
#endif
}

void CFileException::ThrowOsError(LONG osError, const char* fileName)
{
    throw CFileException(OsErrorToCause(osError), osError, fileName);
}

void CFileException::Throw(int cause, LONG osError, const char* fileName)
{
    throw CFileException(cause, osError, fileName);
}

void CFileException::Set(int cause, LONG osError, const char* fileName)
{
    m_cause = cause;
    m_lOsError = osError;
    m_strFileName = fileName;
    // Drops the text what() has kept; otherwise a reused object would go on describing its
    // previous error.
    m_what.clear();
}

// Both tests are needed: accessDenied also covers refused links and plain refusals, and only the
// system error tells them apart.
bool CFileException::IsReadOnlyDisk() const { return m_cause == accessDenied && m_lOsError == kReadOnlyDisk; }

CString CFileException::GetErrorMessage() const
{
    // Each text goes straight on from "ファイル "name" " with its particle.
    const char* text;
    switch (m_cause) {
    case none:
        text = "の操作でエラーは起きていません。";
        break;
    case fileNotFound:
        text = "が見つかりません。";
        break;
    case badPath:
        text = "を開けません: パスが正しくありません。";
        break;
    case tooManyOpenFiles:
        text = "を開けません: 開いているファイルが多すぎます。";
        break;
    case accessDenied:
        // A link where links are refused (the ring file is never opened through one).
        // What is at the name, where that is the cause, rather than a refusal it is not.
        text = m_lOsError == kLinkRefused ? "はシンボリックリンクです。安全のため、リンクを通しては開きません。"
               : m_lOsError == kIsAFolder ? "はフォルダーです。ファイルとしては使えません。"
               : m_lOsError == kNotAFile
                   ? "は名前付きパイプやデバイスなどで、ふつうのファイルではありません。ファイルとしては使えません。"
               : IsReadOnlyDisk() ? "に書き込めません: ディスクまたはフォルダーが読み取り専用です。"
                                  : "にアクセスできません: アクセスが拒否されました。";
        break;
    case invalidFile:
        text = "を操作できません: ファイルが開かれていません。";
        break;
    case removeCurrentDir:
        text = "を削除できません: 使用中のフォルダーです。";
        break;
    case directoryFull:
        text = "を作成できません: フォルダーがいっぱいです。";
        break;
    case badSeek:
        text = "の読み書き位置を設定できません。";
        break;
    case hardIO:
        text = "を読み書きできません: 入出力エラーが発生しました。";
        break;
    case sharingViolation:
        text = "を開けません: 別のプログラムが使用中です。";
        break;
    case lockViolation:
        text = "をロックできません。";
        break;
    case diskFull:
        text = "に書き込めません: ディスクがいっぱいです。";
        break;
    case endOfFile:
        text = "の終わりを越えて読み込もうとしました。";
        break;
    default:
        text = "の操作中にエラーが発生しました。";
        break;
    }

    CString msg("ファイル");
    if (!m_strFileName.IsEmpty()) {
        msg += " \"";
        msg += ShortenPathMiddle(m_strFileName);
        msg += "\" ";
    }
    msg += text;
    if ((m_cause == genericException || m_cause < none || m_cause > endOfFile) && m_lOsError > 0) {
        CString code;
        code.Format("(エラー番号 %ld)", static_cast<long>(m_lOsError));
        msg += code;
    }
    return msg;
}

const char* CFileException::what() const noexcept
{
    // Building the text can run out of memory, and an exception leaving a noexcept function would
    // end the program, so a literal stands in.
    try {
        // Empty means not built yet, since a finished message has at least its opening word. The
        // returned pointer holds until Set or the object's destruction.
        if (m_what.empty())
            m_what = GetErrorMessage().str();
        return m_what.c_str();
    } catch (...) {
        return "CFileException";
    }
}
