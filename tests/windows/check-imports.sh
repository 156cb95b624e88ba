#!/usr/bin/env bash
# Fails when a Windows program imports a DLL that a bare Windows does not have: anything but the
# system's own (KERNEL32, USER32, GDI32, COMCTL32, ADVAPI32, SETUPAPI, SHELL32, WS2_32, bcrypt,
# msvcrt). WS2_32, Windows' own sockets, comes with libgpg-error (libgcrypt's, linked
# statically); bcrypt, the system's random numbers (every Windows since Vista), with the
# records' ids.
set -euo pipefail
imports=$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p')
[ -n "$imports" ] || { echo "$1: no imports found" >&2; exit 1; }
echo "$imports"
foreign=$(grep -viE '^(KERNEL32|USER32|GDI32|COMCTL32|ADVAPI32|SETUPAPI|SHELL32|WS2_32|bcrypt|msvcrt)\.dll$' <<<"$imports" || true)
if [ -n "$foreign" ]; then
  echo "$1 imports DLLs a bare Windows lacks: $foreign" >&2
  exit 1
fi
