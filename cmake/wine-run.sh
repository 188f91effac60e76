#!/bin/sh
# Runs a Windows program under Wine, headless: a private Wine prefix
# (VM_WINEPREFIX, default build-win/wine), no Wine debug output, no display,
# and the program's error box routed to standard error (VM_MESSAGE_BOX).
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${VM_WINEPREFIX:-$here/build-win/wine}"
export WINEDEBUG=-all
# A 64-bit prefix: the programs are 64-bit, and no 32-bit Wine is needed.
export WINEARCH=win64
export VM_MESSAGE_BOX=stderr
# No Mono or Gecko set-up dialogs when the prefix is made.
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY
exec wine "$@"
