; The per-user installer of Parvella Expenses for 64-bit Windows: no administrator rights, the
; program in the user's local Programs folder, a Start-menu entry and an uninstaller registered
; for the user. It checks for the WebView2 Runtime and, when it is missing, says so and offers
; Microsoft's download page; it downloads nothing itself. Uninstalling removes the web view's own
; folder (%LOCALAPPDATA%\com.parvella.expenses) and leaves the data folder
; (%APPDATA%\com.parvella.expenses) alone.
;   makensis -DDIST=<folder with parvella-expenses.exe, WebView2Loader.dll, the LGPL DLLs,
;            third-party-notices.txt and tessdata\*.traineddata> -DCSV_DLL=<libcsv's DLL's name>
;            -DHEIF_DLL=<libheif's> -DDE265_DLL=<libde265's> -DICON=<icon.ico> -DOUTFILE=<installer.exe>
;            installer.nsi
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "LogicLib.nsh"

!define PRODUCT "Parvella Expenses"
!define VERSION "0.1.0"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\com.parvella.expenses"
; The WebView2 Runtime's client id for Microsoft's updater, per machine (64-bit) and per user.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; $0: "1" when a runtime is registered (a version other than empty or 0.0.0.0).
Function HasWebView2Runtime
  StrCpy $0 "0"
  ReadRegStr $1 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $0 "1"
  ${EndIf}
  ReadRegStr $1 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${If} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $0 "1"
  ${EndIf}
FunctionEnd

Section
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${DIST}\parvella-expenses.exe"
  File "${DIST}\WebView2Loader.dll"
  File "${DIST}\third-party-notices.txt"
  ; libcsv and the HEIC decoder, libheif with libde265 (LGPL), stay DLLs of their own, which the
  ; user may replace.
  File "${DIST}\${CSV_DLL}"
  File "${DIST}\${HEIF_DLL}"
  File "${DIST}\${DE265_DLL}"
  ; The OCR's language data, which the program reads from beside itself.
  SetOutPath "$INSTDIR\tessdata"
  File "${DIST}\tessdata\*.traineddata"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\parvella-expenses.exe" "" "$INSTDIR\parvella-expenses.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "parvella"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\parvella-expenses.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  Call HasWebView2Runtime
  ${If} $0 != "1"
    ; A silent install answers No: it opens nothing.
    MessageBox MB_YESNO|MB_ICONINFORMATION "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer. It is free from Microsoft (the Evergreen Runtime).$\r$\n$\r$\nOpen Microsoft's download page now?" /SD IDNO IDNO done
    ExecShell "open" "${WEBVIEW2_PAGE}"
    done:
  ${EndIf}
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\parvella-expenses.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\third-party-notices.txt"
  Delete "$INSTDIR\${CSV_DLL}"
  Delete "$INSTDIR\${HEIF_DLL}"
  Delete "$INSTDIR\${DE265_DLL}"
  RMDir /r "$INSTDIR\tessdata"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; WebView2's cache and storage for this program; never the roaming folder with expenses.db.
  RMDir /r "$LOCALAPPDATA\com.parvella.expenses"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
