#!/bin/sh
# Runs a Windows program under Wine, headless: a private Wine prefix
# (VM_WINEPREFIX, default build-win/wine), no Wine debug output, no display,
# no standard input, and the program's error box routed to standard error
# (VM_MESSAGE_BOX).
#   wine-run.sh PROGRAM.exe ARGS...   runs the program
#   wine-run.sh --make-prefix         makes the prefix, unless it is there
#   wine-run.sh --start-server        starts one Wine server that stays up, and
#                                     the prefix's services with it, so that the
#                                     programs need not start them each
#   wine-run.sh --stop-server         ends them
# Wine's services outlive the program that started them: they are started
# here with no output, never by a test program, whose output pipes they would
# keep open (its runner would wait for them until its time-out).
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${VM_WINEPREFIX:-$here/build-win/wine}"
export WINEDEBUG=-all
# A 64-bit prefix: the programs are 64-bit, and no 32-bit Wine is needed.
export WINEARCH=win64
export VM_MESSAGE_BOX=stderr
# No Mono or Gecko set-up dialogs when the prefix is made.
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY
case "${1:-}" in
  --make-prefix)
    [ -f "$WINEPREFIX/system.reg" ] && exit 0
    exec wine wineboot --init < /dev/null > /dev/null 2>&1 ;;
  --start-server)
    wineserver -p < /dev/null > /dev/null 2>&1
    exec wine wineboot < /dev/null > /dev/null 2>&1 ;;
  --stop-server) wineserver -k 2> /dev/null || true; exit 0 ;;  # none running is no failure
esac
exec wine "$@"
