; The installer of the Windows programs: everything in STAGE into one folder, Start-menu entries,
; list files (.orm) opening the window, and an uninstaller that removes all of it again. Made by
; scripts/windows with makensis -DVERSION=... -DSTAGE=... -DOUTFILE=... and the list of the staged
; files in STAGE_FILES (an include of File and Delete lines). Silent with /S.
; A 64-bit installer for 64-bit programs; it also runs where only 64-bit Wine is installed.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define PRODUCT "Ормелин"
!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Ormelin"
!define LISTTYPE "Ormelin.List"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION}"
VIAddVersionKey "LegalCopyright" "${PRODUCT} developers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  !include "${STAGE_FILES}.install.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\ormelin.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Удалить ${PRODUCT}.lnk" "$INSTDIR\uninstall.exe"

  ; A list file opens in the window.
  WriteRegStr HKLM "Software\Classes\.orm" "" "${LISTTYPE}"
  WriteRegStr HKLM "Software\Classes\${LISTTYPE}" "" "Список объектов ${PRODUCT}"
  WriteRegStr HKLM "Software\Classes\${LISTTYPE}\DefaultIcon" "" "$INSTDIR\ormelin.exe,0"
  WriteRegStr HKLM "Software\Classes\${LISTTYPE}\shell\open\command" "" '"$INSTDIR\ormelin.exe" "%1"'

  WriteRegStr HKLM "${KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${KEY}" "Publisher" "${PRODUCT} developers"
  WriteRegStr HKLM "${KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${KEY}" "DisplayIcon" "$INSTDIR\ormelin.exe,0"
  WriteRegStr HKLM "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${KEY}" "NoRepair" 1
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  ; Only what was installed: a folder the operator chose may hold files of theirs.
  !include "${STAGE_FILES}.uninstall.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Удалить ${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"

  ReadRegStr $0 HKLM "Software\Classes\.orm" ""
  StrCmp $0 "${LISTTYPE}" 0 +2
    DeleteRegKey HKLM "Software\Classes\.orm"
  DeleteRegKey HKLM "Software\Classes\${LISTTYPE}"
  DeleteRegKey HKLM "${KEY}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
