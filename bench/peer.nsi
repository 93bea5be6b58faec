; The same patch as an NSIS installer, measured beside ours by bench/run (never shipped).
; makensis -DOUTFILE=out.exe -DFILES=files.nsh peer.nsi, where files.nsh holds one
; `File "/path/to/payload"` line per payload (empty for an installer without payload).
; Like ours: a folder to pick, the payloads stored as they are, administrator rights, and a
; message box once every file is written.
Unicode false
SetCompress off
RequestExecutionLevel admin
Name "bench"
Caption "bench"
OutFile "${OUTFILE}"
InstallDir "C:\bench"

Page directory
Page instfiles

Section
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  MessageBox MB_OK "done"
SectionEnd
