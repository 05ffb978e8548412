# shellcheck shell=bash disable=SC2016,SC2034
# (The checks are single-quoted code that check() evaluates.)
# The body of scripts/test-windows-installer, run inside its virtual X screen with WINEPREFIX set and empty:
# ZELVARO_SETUP is the installer, ZELVARO_OLD_SETUP an older one (or empty), ZELVARO_ROUND_TRIP_MODE "stub" (the
# runner's stub program, which reports its arguments and closes) or "program" (the real one, closed by the test).
set -uo pipefail
out=$ZELVARO_ROUND_TRIP_OUT
failures=0
# A check's pipelines end in grep -q, which may leave before its input ends: their status is grep's.
check() {
  if (set +o pipefail && eval "$2"); then echo "ok   $1"; else
    echo "FAIL $1"
    failures=$((failures + 1))
  fi
}
quiet() { "$@" </dev/null >/dev/null 2>&1; }

wineserver -p </dev/null >/dev/null 2>&1
quiet wineboot -i
# Without a window manager, unmanaged windows close in a fraction of the time.
quiet wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
# Every Windows user has a class root; a fresh Wine prefix has none until something writes one.
quiet wine reg add 'HKCU\Software\Classes' /f

user=
for dir in "$WINEPREFIX"/drive_c/users/*; do [ "${dir##*/}" = Public ] || user=${dir##*/}; done
home_win="C:\\users\\$user"
home="$WINEPREFIX/drive_c/users/$user"
instdir="$home/AppData/Local/Programs/Zelvaro"
instdir_win="$home_win\\AppData\\Local\\Programs\\Zelvaro"
shortcut="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Zelvaro.lnk"
settings="$home/AppData/Roaming/com.orlathe/zelvaro"
local_data="$home/AppData/Local/com.orlathe/zelvaro"
scheme='HKCU\Software\Classes\zelvaro'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvaro'

# The current user's registry, exported (UTF-16) once for the checks that follow: `reg query` would cost a Wine start
# each and prints in the OEM code page.
reg_dump() {
  quiet wine reg export HKCU "$out/hkcu.reg" /y
  iconv -f UTF-16 -t UTF-8 "$out/hkcu.reg" | tr -d '\r' >"$out/hkcu.txt"
}
# From the last dump: a value's data ("" for the default value), or nothing and failure when it is not there; with
# no name, whether the key is there.
reg_value() {
  REG_KEY="[${1/#HKCU\\/HKEY_CURRENT_USER\\}]" REG_NAME="${2-}" REG_WANT="$#" awk '
    BEGIN { key = ENVIRON["REG_KEY"]; name = ENVIRON["REG_NAME"] == "" ? "@" : "\"" ENVIRON["REG_NAME"] "\"" }
    $0 == key { found = 1; inside = 1; next }
    /^\[/ { inside = 0 }
    inside && ENVIRON["REG_WANT"] == 2 && index($0, name "=\"") == 1 {
      data = substr($0, length(name) + 3)
      data = substr(data, 1, length(data) - 1)
      text = ""
      for (i = 1; i <= length(data); i++) {
        c = substr(data, i, 1)
        if (c == "\\") c = substr(data, ++i, 1)
        text = text c
      }
      print text
      value = 1
      exit
    }
    END { exit !(found && (ENVIRON["REG_WANT"] == 1 || value)) }
  ' "$out/hkcu.txt"
}
reg_key_exists() { reg_value "$1"; }
# What the prefix holds outside the temporary folders: its files and its current user's registry keys.
snapshot() {
  (cd "$WINEPREFIX/drive_c" && find . -path "./users/$user/Temp" -prune -o -path ./windows/temp -prune -o -print |
    sort) >"$out/$1.files"
  reg_dump
  grep '^\[' "$out/hkcu.txt" | sort >"$out/$1.keys"
}
# The uninstaller copies itself to the temporary folder and runs from there: wait for that copy to end.
uninstall() {
  quiet wine "$1\\uninstall.exe" /S "${@:2}"
  for _ in $(seq 300); do
    pgrep -f '~nsu.*\.tmp' >/dev/null || return 0
    sleep 0.2
  done
  echo "the uninstaller did not end within 60 s"
  return 1
}
# The text of a Start-menu link, both encodings, one string a line.
link_strings() { strings "$1"; strings -el "$1"; }

if [ "$ZELVARO_ROUND_TRIP_MODE" = program ]; then
  # As scripts/test-windows-program runs it: Qt Quick in software (Wine cannot compile its Direct3D shaders), and
  # Wine sees only DejaVu (an outline-less emoji font crashes Qt's GDI font engine). Wine passes no QT_ variable on.
  quiet wine reg add 'HKCU\Environment' /v QT_QUICK_BACKEND /t REG_SZ /d software /f
  printf '<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig><dir>%s</dir><cachedir>%s</cachedir></fontconfig>\n' \
    /usr/share/fonts/truetype/dejavu "$out/fontconfig-cache" >"$out/fonts.conf"
  export FONTCONFIG_FILE="$out/fonts.conf"
fi

snapshot before
version=$(strings -el "$ZELVARO_SETUP" | grep -A1 -x ProductVersion | tail -n1)

# An older version first (or the same one), then this one over it.
quiet wine "${ZELVARO_OLD_SETUP:-$ZELVARO_SETUP}" /S
[ -z "$ZELVARO_OLD_SETUP" ] || check "the older version is installed" '[ -f "$instdir/data/retired.dat" ]'
quiet wine "$ZELVARO_SETUP" /S
check "the installer ends and leaves its uninstaller" '[ -f "$instdir/uninstall.exe" ]'
check "the program is installed" '[ -f "$instdir/zelvaro.exe" ]'
if [ "$ZELVARO_ROUND_TRIP_MODE" = stub ]; then
  check "every file of the program folder is installed as it is" \
    '(cd "$out/program" && find . -type f | while read -r f; do cmp -s "$f" "$instdir/$f" || exit 1; done)'
  check "a file only the older version had is gone" '[ ! -e "$instdir/data/retired.dat" ]'
  check "the installer carries the program's version" '[ -n "$version" ] &&
    strings -el "$instdir/zelvaro.exe" | grep -qxF "$version"'
fi
check "the installer asks for no administrator rights" \
  'strings "$ZELVARO_SETUP" | grep -q "requestedExecutionLevel level=\"asInvoker\""'
check "the installer names the product in its version information" \
  'strings -el "$ZELVARO_SETUP" | grep -A1 -x ProductName | grep -qx Zelvaro'
check "a Start-menu entry starts the installed program with its icon" '[ -f "$shortcut" ] &&
  [ "$(link_strings "$shortcut" | grep -ciF "Programs\\Zelvaro\\zelvaro.exe")" -ge 1 ]'
reg_dump
command=$(reg_value "$scheme\\shell\\open\\command" "")
check "zelvaro: links open the installed program, the link one argument" \
  '[ "$command" = "\"$instdir_win\\zelvaro.exe\" \"%1\"" ]'
check "zelvaro: is a URL scheme" 'reg_value "$scheme" "URL Protocol" >/dev/null'
check "Apps & features lists it, with its version and uninstaller" \
  '[ "$(reg_value "$uninstall_key" DisplayVersion)" = "$version" ] &&
   [ "$(reg_value "$uninstall_key" QuietUninstallString)" = "\"$instdir_win\\uninstall.exe\" /S" ]'

# Started as the shell would start it for a link: the registered command with %1 replaced.
link="zelvaro:abc-defg-hij"
if [ "$ZELVARO_ROUND_TRIP_MODE" = stub ]; then
  rm -f "$out/stub-report.txt"
  ZELVARO_STUB_SCRIPT=close ZELVARO_STUB_REPORT="Z:${out//\//\\}\\stub-report.txt" \
    quiet timeout 60 wine "$instdir_win\\zelvaro.exe" "$link"
  check "the installed program starts from its folder with the link" \
    'grep -qx "argument\[0\]=$link" "$out/stub-report.txt" && ! grep -q "engine failed" "$out/stub-report.txt"'
fi

# Left running for the uninstaller, which has to close it: Windows keeps a running program's files.
rm -f "$out/running-report.txt"
ZELVARO_STUB_REPORT="Z:${out//\//\\}\\running-report.txt" wine "$instdir_win\\zelvaro.exe" "$link" \
  </dev/null >"$out/program.log" 2>&1 &
program=$!
# The stub program reports its window; the real one is looked for on the screen.
shown() {
  if [ "$ZELVARO_ROUND_TRIP_MODE" = stub ]; then grep -q "^controller" "$out/running-report.txt" 2>/dev/null; else
    xdotool search --onlyvisible --name zelvaro >/dev/null 2>&1
  fi
}
for _ in $(seq 120); do shown && break; sleep 0.5; done
check "the installed program runs from its folder and shows its window" shown

# What the program leaves in the user's folders: settings that roam, a cache and logs that do not.
mkdir -p "$settings" "$local_data/cache" "$local_data/logs"
echo '{"zelvaro.name":"Round trip"}' >"$settings/settings.json"
echo registry >"$local_data/cache/registry.x86_64.bin"
echo log >"$local_data/logs/zelvaro.log"
uninstall "$instdir_win"
for _ in $(seq 50); do kill -0 "$program" 2>/dev/null || break; sleep 0.2; done
check "the uninstaller closes the running program" '! kill -0 "$program" 2>/dev/null'
kill "$program" 2>/dev/null
reg_dump
check "the uninstaller removes the program folder" '[ ! -e "$instdir" ]'
check "and the Start-menu entry" '[ ! -e "$shortcut" ]'
check "and the link handler" '! reg_key_exists "$scheme"'
check "and the Apps & features entry" '! reg_key_exists "$uninstall_key"'
check "and the cache and logs" '[ ! -e "$local_data" ] && [ ! -e "$home/AppData/Local/com.orlathe" ]'
check "but keeps the settings unless asked" '[ -f "$settings/settings.json" ]'

# Into a folder whose name is not ASCII; a copy run from elsewhere has since taken the link handler, which stays.
# (/D= takes the rest of the command line unquoted, so no space.)
other='C:\Programmes_José\Zelvaro'
other_unix="$WINEPREFIX/drive_c/Programmes_José/Zelvaro"
quiet wine "$ZELVARO_SETUP" /S "/D=$other"
reg_dump
check "an install into a folder that is not ASCII" '[ -f "$other_unix/zelvaro.exe" ] &&
  [ "$(reg_value "$scheme\\shell\\open\\command" "")" = "\"$other\\zelvaro.exe\" \"%1\"" ]'
quiet wine reg add "$scheme\\shell\\open\\command" /ve /t REG_SZ /d '"C:\elsewhere\zelvaro.exe" "%1"' /f
uninstall "$other" /PURGE
reg_dump
check "its uninstaller removes it all" '[ ! -e "$other_unix" ] && ! reg_key_exists "$uninstall_key"'
check "and, asked to, the settings" '[ ! -e "$home/AppData/Roaming/com.orlathe" ]'
check "a link handler another copy registered stays" \
  '[ "$(reg_value "$scheme\\shell\\open\\command" "")" = "\"C:\\elsewhere\\zelvaro.exe\" \"%1\"" ]'
# The other copy's handler, and the folder the user chose to install in, are the user's.
quiet wine reg delete "$scheme" /f
rmdir "${other_unix%/*}"

snapshot after
check "the prefix holds the same files as before the first install" \
  'diff "$out/before.files" "$out/after.files" >"$out/files.diff"'
check "and the same registry keys" 'diff "$out/before.keys" "$out/after.keys" >"$out/keys.diff"'
[ -s "$out/files.diff" ] && head -n 20 "$out/files.diff"
[ -s "$out/keys.diff" ] && head -n 20 "$out/keys.diff"

wineserver -k </dev/null >/dev/null 2>&1
[ "$failures" -eq 0 ]
