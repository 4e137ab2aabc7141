#pragma once
// What the recorder tells the user, in Japanese, in one place. Not for the dialog.

#include "platform/file/CFile.h"
#include "platform/file/CFileException.h"
#include "platform/file/CString.h"
#include "platform/file/OutputFormat.h"

namespace recorder_text {

// Why an output file cannot be written.
constexpr const char* kNoFolder = "フォルダーが見つからないか、名前が正しくありません。";
constexpr const char* kAccessDenied = "アクセスが拒否されました（書き込みできない場所か、フォルダーの名前です）。";
constexpr const char* kReadOnlyDisk = "ディスクまたはフォルダーが読み取り専用のため、書き込めません。";
constexpr const char* kInUse = "ほかのプログラム（録音中の Corvantis など）が使用中のファイルです。";

// Added to the reason a ring file cannot be opened when another program holds it.
constexpr const char* kRingInUse = "\n同じフォルダーで別の Corvantis が録音していないか確かめてください。";
constexpr const char* kRingSizeWrong = "一時ファイルの大きさが正しくありません。";

// Why a ring file of dwSize bytes of sound could not be made ready (its space reserved).
CString RingFileError(const CFileException& e, const CFile& file, const char* pszRingFile, DWORD dwSize,
                      ULONGLONG cbReserve);
// A ring file written out whose name could not be removed.
CString RingNotDeleted(const CFileException& e);
// New's next ring cannot be made: a file of that name is there, and is kept.
CString NextRingExists(const char* pszRingFile);
// A file at the ring's name that is no ring file of this program, and is kept.
CString NotARing(const char* pszRingFile);
// Why mmioOpen (or a compressed file's Open) could not make an output file.
CString OpenFileError(UINT wErrorRet);
// Why a new output file could not be made or put in place.
CString OutputError(const CFileException& e);

// Capture.
constexpr const char* kNoWindow = "録音用のウィンドウを作成できませんでした。";
constexpr const char* kDeviceNotOpened = "録音デバイスを開けませんでした。サウンドサーバーが動いているか、入力デバイスがあるかを確かめてください。";
constexpr const char* kDeviceNotStarted = "録音デバイスで録音を開始できませんでした。";
constexpr const char* kBadLength = "録音の長さが正しくありません。";
// Notices while recording.
constexpr const char* kRingGone =
    "録音中の一時ファイルがほかのプログラムなどによって削除されました。\n"
    "録音はそのまま続き、「停止」や「新規」で書き出すこともできますが、"
    "Corvantis が強制終了した場合に、録音を復元することはできません。";
constexpr const char* kInputStopped =
    "録音デバイスからの入力が止まりました（サウンドサーバーが終了したか、入力デバイスが外されました）。\n\n"
    "それまでに録音した音は保持されています。「停止」を押すとファイルに書き出せます。";
constexpr const char* kStall =
    "録音デバイスから 2 秒以上、音が届いていません（サウンドサーバーか入力デバイスが止まっている可能性があります）。\n\n"
    "それまでに録音した音は保持されています。音が届き始めれば、録音はそのまま続きます。";
// Writing out.
constexpr const char* kHeaderNotWritten = "ファイルの先頭を書き込めませんでした（ディスクがいっぱいの可能性があります）。";
constexpr const char* kNothingToWrite = "書き出す録音がありません。";
constexpr const char* kSameAsRing = "録音中の一時ファイルと同じファイルには書き出せません。";
constexpr const char* kFileReadOnly = "アクセスが拒否されました（書き込みが許可されていないファイルです）。";
constexpr const char* kNotRegular = "通常のファイルではないため、書き出せません（デバイスやパイプの名前です）。";
constexpr const char* kWriteFailed = "書き込みに失敗しました（ディスクがいっぱいの可能性があります）。";
constexpr const char* kDeviceStopped = "録音デバイスが止まっています。";
// A stretch to keep or play of which the ring holds nothing (any more).
constexpr const char* kStretchNotHeld = "選んだ部分の音は、もう録音の中にありません（新しい音で上書きされました）。";
constexpr const char* kStretchEmpty = "保存する部分が選ばれていません。";
// Playback.
constexpr const char* kPlayNothing = "再生する音がありません。";
constexpr const char* kPlayNotHeld = "選んだ部分の音は、もう録音の中にないため再生できません（新しい音で上書きされました）。";
constexpr const char* kPlayNoDevice = "再生デバイスを開けませんでした。サウンドサーバーが動いているか、出力デバイスがあるかを確かめてください。";
constexpr const char* kPlayOverwritten = "これから再生する音が新しい音で上書きされたため、再生を止めました。";
constexpr const char* kPlayDeviceFailed = "再生デバイスが止まったため、再生を止めました。";
constexpr const char* kPlayCut = "新規で録音を区切ったため、再生を止めました。";

CString InputNotFound(const CString& strInput);
// A failed write-out (strError) after which capture could not go on (strWhy).
CString NotResumed(const CString& strError, const CString& strWhy);
CString RingShrunk(DWORD dwSeconds);
CString InputMoved(const char* pszInput);
// The input lost dwMs of sound, filled with silence; dwTotalMs in this recording so far.
CString SoundLost(DWORD dwMs, DWORD dwTotalMs);
// New's write-out took longer than the next ring holds: its first seconds were overwritten.
CString NextRingTurned(double seconds);
// After a failed New, the sound recorded meanwhile could not be put back (strWhy): seconds were lost.
CString NotPutBack(const CString& strWhy, double seconds);
// A format this build cannot write, with those it can.
CString FormatNotWritable(OutputFormat format);

}  // namespace recorder_text
