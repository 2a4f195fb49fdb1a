; The Windows installer: per user with no administrator rights, or with
; /ALLUSERS for every user of the machine (administrators only, into
; Program Files). Built by packaging/windows/make-installer.sh, which passes
;   /DVERSION=1.2.3 /DPROJECT=<a file that defines PRODUCT and COMPANY>
;   /DSTAGE=<folder of the files>
;   /DOUTFILE=<setup.exe> /DFILES=<install list> /DUNFILES=<uninstall list>
; The lists name every file of the stage, so that the uninstaller removes
; what was installed and nothing else: a folder the user picked may hold
; files of their own.
;
; Silent: setup.exe /S [/ALLUSERS] [/DESKTOP] [/ADDPATH] [/D=folder]; the
; uninstaller takes /S as well. An earlier installation of the same kind
; (per user, or for all users) is removed by its own uninstaller first, so
; that a new version in another folder leaves no orphan behind; its PATH
; choice is kept.
; The programs are 64-bit, and so is the installer (wine64 runs it as it is).
Target amd64-unicode
; Only an all-users installation needs more, and it checks for it itself.
RequestExecutionLevel user
; Windows 10 and 11.
ManifestSupportedOS {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}
ManifestDPIAware true
ManifestDPIAwareness "PerMonitorV2,System"
ManifestAppendCustomString "/assembly/application/windowsSettings" '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>'
SetCompressor /SOLID lzma

!include "${PROJECT}"
!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"' = 0
!endif
!include MUI2.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include LogicLib.nsh
!include WinMessages.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ttr-control"
; The PATH of the user (HKCU) or of the machine (HKLM), under SHCTX.
!define USER_ENV "Environment"
!define MACHINE_ENV "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
; A PATH that would come near NSIS's string limit is left alone: read
; truncated and written back, it would lose the user's own entries.
!define /math PATH_LIMIT ${NSIS_MAX_STRLEN} - 400
!define /math PATH_READ_WHOLE ${NSIS_MAX_STRLEN} - 1

!if /FileExists "${STAGE}\ttr-control.exe"
  !define WINDOW
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; Chosen in .onInit: the earlier installation's folder, else the default of
; the installation's kind; /D= overrides both.
InstallDir ""
!ifdef WINDOW
  Icon "${STAGE}\ttr-control.ico"
  UninstallIcon "${STAGE}\ttr-control.ico"
  !define MUI_ICON "${STAGE}\ttr-control.ico"
  !define MUI_UNICON "${STAGE}\ttr-control.ico"
!endif
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1049 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка: ${PRODUCT}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "© ${COMPANY}"

Var EnvKey    ; where the PATH lives for this kind of installation
Var Earlier   ; the earlier installation's folder, if any

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!ifdef WINDOW
  !define MUI_FINISHPAGE_RUN "$INSTDIR\ttr-control.exe"
  !define MUI_FINISHPAGE_RUN_TEXT "Запустить ${PRODUCT}"
!endif
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

Section "${PRODUCT}" SecMain
  SectionIn RO
  ${If} $Earlier != ""
  ${AndIf} ${FileExists} "$Earlier\uninstall.exe"
    DetailPrint "Удаляется прежняя установка: $Earlier"
    ; _?= runs it in place and waits for it; it cannot remove itself then.
    ExecWait '"$Earlier\uninstall.exe" /S _?=$Earlier'
    Delete "$Earlier\uninstall.exe"
    RMDir "$Earlier"
  ${EndIf}
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
!ifdef WINDOW
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\ttr-control.exe" "" "$INSTDIR\ttr-control.ico"
!endif
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
!ifdef WINDOW
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ttr-control.ico"
!endif
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

!ifdef WINDOW
Section /o "Ярлык на рабочем столе" SecDesktop
  CreateShortCut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\ttr-control.exe" "" "$INSTDIR\ttr-control.ico"
SectionEnd
!endif

; ttr-cli.exe lies alone in bin: the PATH gains no DLL that another
; program could find before its own.
Section /o "ttr-cli в PATH" SecPath
  ReadRegStr $0 SHCTX "$EnvKey" "Path"
  StrLen $1 $0
  ${If} $1 > ${PATH_LIMIT}
    DetailPrint "PATH слишком длинный: не изменён, добавьте $INSTDIR\bin сами"
    Goto done
  ${EndIf}
  ; Already there (a reinstall): nothing to add, and nothing to take away later.
  ${WordFind} "$0;" "$INSTDIR\bin;" "E+1{" $2
  ${IfNot} ${Errors}
    Goto done
  ${EndIf}
  ${If} $0 == ""
    StrCpy $0 "$INSTDIR\bin"
  ${Else}
    StrCpy $0 "$0;$INSTDIR\bin"
  ${EndIf}
  WriteRegExpandStr SHCTX "$EnvKey" "Path" $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "AddedToPath" 1
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  done:
SectionEnd

!ifdef WINDOW
LangString DESC_Main ${LANG_RUSSIAN} "Окно ${PRODUCT}, ttr-cli и ярлык в меню «Пуск»."
!else
LangString DESC_Main ${LANG_RUSSIAN} "ttr-cli и его справка."
!endif
LangString DESC_Path ${LANG_RUSSIAN} "Команда ttr-cli в любой командной строке (этого пользователя или, при установке для всех, всех пользователей)."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} $(DESC_Main)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} $(DESC_Path)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Per user or for all users, set once for the whole run: the folders of
; SetShellVarContext, SHCTX's registry root and the PATH's key follow it.
!macro USE_KIND ALL
  ${If} ${ALL} == 1
    SetShellVarContext all
    StrCpy $EnvKey "${MACHINE_ENV}"
  ${Else}
    SetShellVarContext current
    StrCpy $EnvKey "${USER_ENV}"
  ${EndIf}
!macroend

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/ALLUSERS" $1
  ${If} ${Errors}
    !insertmacro USE_KIND 0
    StrCpy $3 "$LOCALAPPDATA\Programs\ttr-control"
  ${Else}
    UserInfo::GetAccountType
    Pop $1
    ${If} $1 != "Admin"
      MessageBox MB_ICONSTOP "Установка для всех пользователей требует прав администратора." /SD IDOK
      SetErrorLevel 740  ; ERROR_ELEVATION_REQUIRED
      Quit
    ${EndIf}
    !insertmacro USE_KIND 1
    StrCpy $3 "$PROGRAMFILES64\ttr-control"
  ${EndIf}
  ReadRegStr $Earlier SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $INSTDIR == ""
    ${If} $Earlier != ""
      StrCpy $INSTDIR $Earlier
    ${Else}
      StrCpy $INSTDIR $3
    ${EndIf}
  ${EndIf}
  ReadRegDWORD $1 SHCTX "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $1 == 1
    SectionSetFlags ${SecPath} ${SF_SELECTED}
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/ADDPATH" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecPath} ${SF_SELECTED}
  ${EndIf}
!ifdef WINDOW
  ClearErrors
  ${GetOptions} $0 "/DESKTOP" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecDesktop} ${SF_SELECTED}
  ${EndIf}
!endif
FunctionEnd

; The uninstaller of an all-users installation is the one that the
; machine's key names.
Function un.onInit
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    !insertmacro USE_KIND 1
  ${Else}
    !insertmacro USE_KIND 0
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ReadRegDWORD $0 SHCTX "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $0 == 1
    ReadRegStr $1 SHCTX "$EnvKey" "Path"
    StrLen $2 $1
    ${If} $2 < ${PATH_READ_WHOLE}
      ${If} $1 == "$INSTDIR\bin"
        DeleteRegValue SHCTX "$EnvKey" "Path"
      ${Else}
        ${WordReplace} "$1" ";$INSTDIR\bin" "" "+" $1
        WriteRegExpandStr SHCTX "$EnvKey" "Path" $1
      ${EndIf}
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
  ${EndIf}
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
