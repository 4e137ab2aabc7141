; The Windows installer (NSIS 3, makensis on Linux): installs Corvantis.exe for the current user,
; without administrator rights, into the user's programs folder, with a Start-menu shortcut and
; an entry in Apps & features whose uninstaller removes exactly what was installed. Recordings
; and the ring files are the user's, in the Music folder or wherever the user wrote them: the
; uninstaller never looks there. /S installs (and uninstalls) silently.
;   makensis -DVERSION=1.0.0.1 -DEXE=Corvantis.exe -DICON=corvantis.ico -DLICENSES=licenses -DOUTFILE=setup.exe Corvantis.nsi
; LICENSES is the folder of the licences of the libraries linked into the program (NOTICE.txt and
; a folder for each), with LICENSES.nsh beside it listing its files; they go to licenses\.
; 64-bit, as the program is (and Wine here runs 64-bit programs only).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define PRODUCT "Corvantis"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; The per-user programs folder (FOLDERID_UserProgramFiles).
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1041 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1041 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "FileDescription" "${PRODUCT} ${VERSION} セットアップ"
VIAddVersionKey /LANG=1041 "LegalCopyright" "Copyright © 2027 Corvantis maintainers"
VIAddVersionKey /LANG=1041 "CompanyName" "Corvantis maintainers"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\Corvantis.exe"
; The notice of the libraries linked into the program and their licences comes first: a notice,
; not an agreement, so it goes on with Next.
!define MUI_PAGE_HEADER_TEXT "同梱しているライブラリ"
!define MUI_PAGE_HEADER_SUBTEXT "Corvantis に静的にリンクしているライブラリと、そのライセンスです。"
!define MUI_LICENSEPAGE_TEXT_TOP "ライセンス文は、インストール先の licenses フォルダーにも置かれます。"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "これらのライセンスは、プログラムの使用に同意を求めるものではありません。"
!define MUI_LICENSEPAGE_BUTTON "次へ(&N) >"
!insertmacro MUI_PAGE_LICENSE "${LICENSES}/NOTICE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Corvantis"
  SetOutPath "$INSTDIR"
  File "/oname=Corvantis.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  !macro CORV_LICENSE_FILE SUB SRC NAME
    SetOutPath "$INSTDIR\licenses\${SUB}"
    File "${SRC}"
  !macroend
  !macro CORV_LICENSE_DIR DIR
  !macroend
  !include "${LICENSES}.nsh"
  !macroundef CORV_LICENSE_FILE
  !macroundef CORV_LICENSE_DIR

  ; The shortcut starts the program in the user's Music folder, where its ring file and the
  ; files named without a folder then go.
  CreateDirectory "$MUSIC"
  SetOutPath "$MUSIC"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Corvantis.exe" "" "$INSTDIR\Corvantis.exe" 0 \
      SW_SHOWNORMAL "" "直前の数分間の音をファイルに保存します"
  ; The commands to the running program, one shortcut each: a key given in a shortcut's
  ; Properties runs it from anywhere, which is how Windows binds a key to a command.
  CreateShortcut "$SMPROGRAMS\${PRODUCT} 新規.lnk" "$INSTDIR\Corvantis.exe" "--new" "$INSTDIR\Corvantis.exe" 0 \
      SW_SHOWMINIMIZED "" "録音中の音を書き出して、次の録音を続けます"
  CreateShortcut "$SMPROGRAMS\${PRODUCT} 直前の 1 分を書き出す.lnk" "$INSTDIR\Corvantis.exe" "--keep 60" \
      "$INSTDIR\Corvantis.exe" 0 SW_SHOWMINIMIZED "" "直前の 1 分を書き出します。録音は続きます"
  CreateShortcut "$SMPROGRAMS\${PRODUCT} マークを付ける.lnk" "$INSTDIR\Corvantis.exe" "--mark" "$INSTDIR\Corvantis.exe" 0 \
      SW_SHOWMINIMIZED "" "録音中の今の時点にマークを付けます"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Corvantis maintainers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Corvantis.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Only the files the installer wrote, by name: the folder goes only if nothing else is left in it.
Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT} 新規.lnk"
  Delete "$SMPROGRAMS\${PRODUCT} 直前の 1 分を書き出す.lnk"
  Delete "$SMPROGRAMS\${PRODUCT} マークを付ける.lnk"
  Delete "$INSTDIR\Corvantis.exe"
  Delete "$INSTDIR\uninstall.exe"
  !macro CORV_LICENSE_FILE SUB SRC NAME
    Delete "$INSTDIR\licenses\${NAME}"
  !macroend
  !macro CORV_LICENSE_DIR DIR
    RMDir "$INSTDIR\licenses\${DIR}"
  !macroend
  !include "${LICENSES}.nsh"
  RMDir "$INSTDIR\licenses"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
