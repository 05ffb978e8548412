; Zelvaro's Windows installer, built on Linux by packaging/windows/build-installer (makensis). It installs for the
; current user alone, without administrator rights: the program under %LOCALAPPDATA%\Programs\Zelvaro, a Start-menu
; entry, the zelvaro: link handler and an entry in Apps & features, all under HKCU. The uninstaller removes exactly
; what was installed, the program's cache and logs, and its settings only when asked (the "Your settings" box, or
; /PURGE when silent).
;
; Defined by build-installer: PROGRAM_DIR (the program folder), FILES and UNFILES (the generated install and removal
; lines for its files), OUT_FILE, ICON, VERSION (as the program shows it), VERSION_QUAD (a.b.c.d), SIZE_KB.

; A 64-bit installer for a 64-bit program: it cannot start where the program could not run.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define PRODUCT "Zelvaro"
!define PUBLISHER "com.orlathe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvaro"
!define SCHEME_KEY "Software\Classes\zelvaro"
; The folders of QStandardPaths for the program's organisation and name: settings roam, cache and logs stay local.
!define SETTINGS_DIR "$APPDATA\${PUBLISHER}\zelvaro"
!define LOCAL_DIR "$LOCALAPPDATA\${PUBLISHER}\zelvaro"

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "OriginalFilename" "zelvaro-setup.exe"

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh
!include WinMessages.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\zelvaro.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!define MUI_COMPONENTSPAGE_TEXT_TOP "Your settings (meeting server, name, devices) stay for a later install unless you tick them."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Windows keeps a running program's files: a running Zelvaro is closed first, as its window's close button would (it
; leaves a meeting cleanly), and given ten seconds to end.
!define WINDOW_CLASS "ZELVARO_RUNNER_WINDOW"
!macro CLOSE_RUNNING UN
Function ${UN}CloseRunning
  FindWindow $0 "${WINDOW_CLASS}"
  ${If} $0 = 0
    Return
  ${EndIf}
  MessageBox MB_OKCANCEL|MB_ICONINFORMATION "Zelvaro is running: it will be closed." /SD IDOK IDOK close
  Abort
close:
  StrCpy $1 0
wait:
  SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=2000
  Sleep 200
  IntOp $1 $1 + 1
  FindWindow $0 "${WINDOW_CLASS}"
  ${If} $0 <> 0
  ${AndIf} $1 < 50
    Goto wait
  ${EndIf}
  ; The process ends a moment after its window.
  Sleep 1000
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING ""
!insertmacro CLOSE_RUNNING "un."

Section "-Program"
  Call CloseRunning
  ; An earlier install goes first, by its own uninstaller run in place: files it had and this one has not leave with
  ; it, and its settings stay.
  ${If} ${FileExists} "$INSTDIR\uninstall.exe"
    ExecWait '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
    Delete "$INSTDIR\uninstall.exe"
  ${EndIf}

  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\zelvaro.exe" "" "$INSTDIR\zelvaro.exe" 0 SW_SHOWNORMAL "" \
    "Video meetings"

  ; The same command the program registers when it starts, so that it finds the link handler already its own.
  WriteRegStr HKCU "${SCHEME_KEY}" "" "URL:Zelvaro meeting link"
  WriteRegStr HKCU "${SCHEME_KEY}" "URL Protocol" ""
  WriteRegStr HKCU "${SCHEME_KEY}\DefaultIcon" "" '"$INSTDIR\zelvaro.exe",0'
  WriteRegStr HKCU "${SCHEME_KEY}\shell\open\command" "" '"$INSTDIR\zelvaro.exe" "%1"'

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\zelvaro.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "-un.Program"
  Call un.CloseRunning
  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The per-user programs folder, when this install made it: only if empty.
  RMDir "$LOCALAPPDATA\Programs"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"

  ; The link handler only while it is this install's: a copy run from elsewhere since then has taken it over.
  ReadRegStr $0 HKCU "${SCHEME_KEY}\shell\open\command" ""
  ${If} $0 == '"$INSTDIR\zelvaro.exe" "%1"'
    DeleteRegKey HKCU "${SCHEME_KEY}"
  ${EndIf}
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey /ifempty HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall"

  ; The GStreamer registry, caches and logs are rebuilt by the program: they go.
  RMDir /r "${LOCAL_DIR}"
  RMDir "$LOCALAPPDATA\${PUBLISHER}"
SectionEnd

Section /o "un.Your settings" un_settings
  RMDir /r "${SETTINGS_DIR}"
  RMDir "$APPDATA\${PUBLISHER}"
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PURGE" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${un_settings}
  ${EndIf}
FunctionEnd
