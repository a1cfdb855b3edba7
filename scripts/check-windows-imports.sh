#!/usr/bin/env bash
# The Windows package's imports: every DLL that an executable or DLL of the
# unpacked package imports (objdump -p) is either in the package's top folder,
# where Windows looks first for the program's and its plugins' DLLs, or one of
# Windows' own DLLs below. Fails, naming each, when one is neither: that DLL
# would stop the program from starting on a PC with nothing else installed.
#
#   scripts/check-windows-imports.sh FOLDER
set -euo pipefail
[ $# -eq 1 ] && [ -d "$1" ] || { echo "usage: $0 UNPACKED-PACKAGE-FOLDER" >&2; exit 2; }
folder=$1

# Windows' own DLLs (Windows 10 and 11), lower case; api-ms-win-* and
# ext-ms-win-* (the API sets) are Windows' too.
system_dlls=(
  advapi32 authz bcrypt comctl32 comdlg32 crypt32 d3d11 d3d12 d3d9 dcomp dwmapi dwrite dxgi gdi32
  imm32 iphlpapi kernel32 msvcrt mpr ncrypt netapi32 normaliz ntdll ole32 oleaut32 rpcrt4 secur32
  setupapi shcore shell32 shlwapi user32 userenv uxtheme version winmm winspool.drv wldap32 ws2_32
  wtsapi32
)
is_system() {
  local name=${1,,}
  case $name in api-ms-win-*|ext-ms-win-*) return 0 ;; esac
  local d
  for d in "${system_dlls[@]}"; do
    [ "$name" = "$d.dll" ] || [ "$name" = "$d" ] && return 0
  done
  return 1
}

declare -A shipped
while IFS= read -r f; do shipped[$(basename "${f,,}")]=1; done < <(find "$folder" -maxdepth 1 -type f -iname '*.dll')

missing=0 checked=0
while IFS= read -r binary; do
  checked=$((checked + 1))
  imports=$(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^\s*DLL Name: //p')
  [ -n "$imports" ] || { echo "FAIL ${binary#"$folder"/}: objdump lists no imported DLL"; missing=1; continue; }
  while IFS= read -r dll; do
    dll=${dll%$'\r'}
    if [ -z "${shipped[${dll,,}]:-}" ] && ! is_system "$dll"; then
      echo "FAIL ${binary#"$folder"/} imports $dll, which is neither in the package nor a Windows DLL"
      missing=1
    fi
  done <<<"$imports"
done < <(find "$folder" -type f \( -iname '*.exe' -o -iname '*.dll' \) | sort)

[ "$checked" -gt 0 ] || { echo "FAIL no executable or DLL under $folder"; exit 1; }
[ "$missing" -eq 0 ] && echo "imports: the $checked executables and DLLs of the package import only its own DLLs and Windows'"
exit $missing
