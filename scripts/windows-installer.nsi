; Korvana's installer for Windows, made by scripts/windows with NSIS (makensis):
;   makensis -DVERSION=1.2.3 -DSTAGE=FOLDER -DICON=korvana.ico -DFILES=removal.nsh -DOUT=setup.exe
;            windows-installer.nsi
; STAGE is the zip's folder; FILES lists its files and folders as the uninstaller's Delete and
; RMDir lines, so that it removes exactly those (a folder the user chose may hold more).
; A per-user installation: no administrator is asked, the program goes into
; %LOCALAPPDATA%\Programs\Korvana, a Start-menu entry starts it, and Windows' list of programs
; offers its uninstaller. The uninstaller removes what the installer put there and nothing of
; what Korvana keeps for the user (settings, download list, the downloader in
; %LOCALAPPDATA%\korvana).
; Korvana is a 64-bit program: so is its installer (and this Wine runs no other).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvana"

Name "Korvana ${VERSION}"
OutFile "${OUT}"
InstallDir "$LOCALAPPDATA\Programs\Korvana"
; A folder chosen in an earlier installation is used again.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
Icon "${ICON}"
UninstallIcon "${ICON}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Korvana"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Korvana ${VERSION} installer"
VIAddVersionKey "CompanyName" "The Korvana developers"
VIAddVersionKey "LegalCopyright" "MIT licence; see LICENSE.txt"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Korvana"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  ; A Korvana that still runs holds its files: the user is told rather than left with a mix.
  SetOverwrite try
  File /r "${STAGE}\*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Korvana.lnk" "$INSTDIR\korvana.exe" "" "$INSTDIR\korvana.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Korvana"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The Korvana developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\korvana.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  ; korvana:https://... hands a page to Korvana (a bookmark, a browser's "open with").
  WriteRegStr HKCU "Software\Classes\korvana" "" "URL:Korvana"
  WriteRegStr HKCU "Software\Classes\korvana" "URL Protocol" ""
  WriteRegStr HKCU "Software\Classes\korvana\shell\open\command" "" '"$INSTDIR\korvana.exe" "%1"'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize 0 $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Korvana.lnk"
  ; Only what the installer put there goes, and the folder when nothing else is left in it;
  ; what Korvana keeps for the user lives elsewhere.
  !include "${FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Classes\korvana"
SectionEnd
