#!/usr/bin/env bash
# Checks that Windows programs import only DLLs that every Windows 10/11
# has (crypt32 for the window's key store, bcrypt for AES, winspool.drv for
# printing among them), so
# the package runs without extra DLLs (no libstdc++, libgcc or
# winpthread DLL beside the program).
#   check_imports.sh OBJDUMP program.exe...
set -euo pipefail
objdump=$1; shift
allowed='^((kernel32|user32|gdi32|comctl32|comdlg32|advapi32|shell32|shlwapi|ole32|oleaut32|uxtheme|msvcrt|ucrtbase|ntdll|version|winmm|imm32|ws2_32|bcrypt|crypt32|api-ms-win-.*)\.dll|winspool\.drv)$'
status=0
for program in "$@"; do
  dlls=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
  [ -n "$dlls" ] || { echo "$program: no import table found" >&2; status=1; continue; }
  while read -r dll; do
    if ! printf '%s\n' "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$allowed"; then
      echo "$program imports $dll, which Windows does not ship" >&2
      status=1
    fi
  done <<<"$dlls"
  echo "$(basename "$program"): $(echo $dlls)"
done
exit $status
