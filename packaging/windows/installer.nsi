; The Windows installer: per user, no administrator rights. Built by
; packaging/windows/make-installer.sh, which passes
;   /DVERSION=1.2.3 /DSTAGE=<folder of the files> /DOUTFILE=<setup.exe>
;   /DFILES=<install list> /DUNFILES=<uninstall list>
; The lists name every file of the stage, so that the uninstaller removes
; what was installed and nothing else: a folder the user picked may hold
; files of their own.
;
; Silent: setup.exe /S [/DESKTOP] [/ADDPATH] [/D=folder]; the uninstaller
; takes /S as well.
; The programs are 64-bit, and so is the installer (wine64 runs it as it is).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include LogicLib.nsh
!include WinMessages.nsh

!define PRODUCT "Управление ТТР"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ttr-control"
; A PATH that would come near NSIS's string limit is left alone: read
; truncated and written back, it would lose the user's own entries.
!define /math PATH_LIMIT ${NSIS_MAX_STRLEN} - 400
!define /math PATH_READ_WHOLE ${NSIS_MAX_STRLEN} - 1

!if /FileExists "${STAGE}\ttr-control.exe"
  !define WINDOW
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\ttr-control"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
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
VIAddVersionKey /LANG=1049 "LegalCopyright" "См. README.md"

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
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
!ifdef WINDOW
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\ttr-control.exe" "" "$INSTDIR\ttr-control.ico"
!endif
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
!ifdef WINDOW
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ttr-control.ico"
!endif
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

!ifdef WINDOW
Section /o "Ярлык на рабочем столе" SecDesktop
  SetShellVarContext current
  CreateShortCut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\ttr-control.exe" "" "$INSTDIR\ttr-control.ico"
SectionEnd
!endif

Section /o "ttr-cli в PATH пользователя" SecPath
  ReadRegStr $0 HKCU "Environment" "Path"
  StrLen $1 $0
  ${If} $1 > ${PATH_LIMIT}
    DetailPrint "PATH пользователя слишком длинный: не изменён, добавьте $INSTDIR сами"
    Goto done
  ${EndIf}
  ; Already there (a reinstall): nothing to add, and nothing to take away later.
  ${WordFind} "$0;" "$INSTDIR;" "E+1{" $2
  ${IfNot} ${Errors}
    Goto done
  ${EndIf}
  ${If} $0 == ""
    StrCpy $0 "$INSTDIR"
  ${Else}
    StrCpy $0 "$0;$INSTDIR"
  ${EndIf}
  WriteRegExpandStr HKCU "Environment" "Path" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "AddedToPath" 1
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  done:
SectionEnd

!ifdef WINDOW
LangString DESC_Main ${LANG_RUSSIAN} "Окно ${PRODUCT}, ttr-cli и ярлык в меню «Пуск»."
!else
LangString DESC_Main ${LANG_RUSSIAN} "ttr-cli и его справка."
!endif
LangString DESC_Path ${LANG_RUSSIAN} "Команда ttr-cli в любой командной строке этого пользователя."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} $(DESC_Main)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} $(DESC_Path)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  SetShellVarContext current
  ${GetParameters} $0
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

Section "Uninstall"
  SetShellVarContext current
  ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $0 == 1
    ReadRegStr $1 HKCU "Environment" "Path"
    StrLen $2 $1
    ${If} $2 < ${PATH_READ_WHOLE}
      ${If} $1 == "$INSTDIR"
        DeleteRegValue HKCU "Environment" "Path"
      ${Else}
        ${WordReplace} "$1" ";$INSTDIR" "" "+" $1
        WriteRegExpandStr HKCU "Environment" "Path" $1
      ${EndIf}
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
  ${EndIf}
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
