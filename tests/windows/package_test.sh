#!/usr/bin/env bash
# The Windows package started under Wine, as a player starts it: the ZIP is
# unpacked into a folder whose name has a letter outside the ANSI code page
# ("Ł"), then
#   1. kelvaro.exe against a local update server that names no newer
#      version: the dashboard "KELVARO — Painel" opens, drawn (its screenshot
#      is kept), the server was asked; F9 starts the bot, which finds no
#      game window and says so in kelvaro.log beside the program (the
#      hotkey registered through RegisterHotKey, pressed while the dashboard
#      holds the focus, see below), and the close box ends the program with
#      exit code 0;
#   2. kelvaro.exe against the same server naming a mandatory newer version:
#      the update dialog opens instead of the dashboard, and closing it ends
#      the program;
#   3. kelvaro-calibrate.exe --status, started from another folder, reports
#      the set in the templates folder beside the program and writes nothing
#      where it was started.
#
#   tests/windows/package_test.sh ZIP PORT OUTPUT-FOLDER
# PORT is the one the package's update server was built with
# (http://127.0.0.1:PORT). Needs DISPLAY (24-bit) and WINEPREFIX set up; the
# screenshots go to OUTPUT-FOLDER.
#
# The dashboard's tabs are Qt's own drawing inside one window, so they are
# seen in the screenshot, not as windows of their own.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 ZIP PORT OUTPUT-FOLDER" >&2; exit 2; }
zip=$(realpath "$1") port=$2 out=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"

work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Under Wine the dashboard runs with Qt's FreeType font engine: Qt's GDI
# engine crashes there at the first text, reading the font's full name from
# Wine's answer to GetOutlineTextMetricsW (QWindowsFontEngine::getCMap). On
# Windows the player's program keeps Qt's default engine.
qt_under_wine=(-platform windows:fontengine=freetype)

fail() { echo "FAIL $*"; exit 1; }
pass() { echo "ok   $*"; }

# The window helper, against the host's Xlib and OpenCV.
g++ -std=c++20 -O1 -o "$work/x_window" "$here/x_window.cpp" -isystem /usr/include/opencv4 \
  -lX11 -lXtst -lopencv_imgcodecs -lopencv_core
x_window() { "$work/x_window" "$@"; }

# The package, unpacked where a player might: a folder named outside the ANSI
# code page.
parent="$work/Jogos Łódź"
mkdir -p "$parent"
(cd "$parent" && cmake -E tar xf "$zip")
program_dir=$(find "$parent" -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -f "$program_dir/kelvaro.exe" ] || fail "no kelvaro.exe at the top of the ZIP's folder"
pass "unpacked into $(basename "$parent")/$(basename "$program_dir")"

# The update server: /api/version answers the text of $work/answer.json;
# every request's path and User-Agent go to $work/requests.
python3 - "$port" "$work" <<'PY' &
import http.server, pathlib, sys
port, work = int(sys.argv[1]), pathlib.Path(sys.argv[2])
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(work / "requests", "a") as log:
            log.write(f"{self.path} {self.headers.get('User-Agent')}\n")
        body = (work / "answer.json").read_bytes() if self.path == "/api/version" else b"not here"
        self.send_response(200 if self.path == "/api/version" else 404)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", port), Handler).serve_forever()
PY
server_pid=$!
for _ in $(seq 50); do
  python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || fail "the update server could not listen on port $port"
  sleep 0.1
done

start_program() {  # answer: starts kelvaro.exe with this answer served; sets program_pid
  printf '%s' "$1" >"$work/answer.json"
  : >"$work/requests"
  (cd "$work" && exec wine "$program_dir/kelvaro.exe" "${qt_under_wine[@]}" >"$work/kelvaro.out" 2>&1) &
  program_pid=$!
}
wait_exit() {  # seconds: the program's exit code, or fails when it keeps running
  local i
  for i in $(seq $(( $1 * 4 ))); do
    kill -0 "$program_pid" 2>/dev/null || { wait "$program_pid"; return $?; }
    sleep 0.25
  done
  kill "$program_pid" 2>/dev/null
  fail "kelvaro.exe still runs $1 s after its window was closed"
}
asked() {
  grep -q "^/api/version KELVARO/" "$work/requests" || fail "the update server was not asked (requests: $(cat "$work/requests"))"
}

# 1. No newer version: the dashboard.
start_program '{"latest":"0.1.0"}'
size=$(x_window wait "KELVARO — Painel" 180) || { cat "$work/kelvaro.out"; fail "the dashboard window did not open"; }
pass "dashboard window open, $size"
asked
pass "update check asked the server: $(head -n 1 "$work/requests")"
sleep 3  # the first frame of the statistics
shot=$(x_window shot "KELVARO — Painel" "$out/windows-painel.png") || fail "no screenshot of the dashboard"
read -r _ colours <<<"$shot"
[ "${colours#colours=}" -ge 64 ] || fail "the dashboard looks undrawn ($shot)"
pass "screenshot $out/windows-painel.png ($shot)"
log_has() {  # text seconds: waits until kelvaro.log beside the program holds text
  local i
  for i in $(seq $(( $2 * 4 ))); do
    grep -qF "$1" "$program_dir/kelvaro.log" 2>/dev/null && return 0
    sleep 0.25
  done
  return 1
}
# Wine sees keys only through a window of its own that holds the X keyboard
# focus, so a hotkey fires under Wine only while one does; on Windows
# RegisterHotKey's keys work wherever the focus is. The virtual display has
# no window manager to give the dashboard the focus, so the test gives it.
x_window focus "KELVARO — Painel"
sleep 0.5
x_window press F9
log_has "Janela do jogo não encontrada" 30 ||
  fail "F9 did not start the bot (kelvaro.log: $(tail -n 5 "$program_dir/kelvaro.log" 2>/dev/null))"
pass "F9 started the bot, which logged beside the program that the game's window is missing"
x_window close "KELVARO — Painel" || fail "the dashboard window went away before it was closed"
wait_exit 60 && code=0 || code=$?
[ "$code" -eq 0 ] || fail "kelvaro.exe ended with exit code $code after its window was closed"
pass "closed, exit code 0"

# 2. A mandatory newer version: the update dialog, not the dashboard.
start_program "{\"latest\":\"99.0.0\",\"url\":\"http://127.0.0.1:$port/download\"}"
x_window wait "KELVARO — Atualização necessária" 180 >/dev/null || { cat "$work/kelvaro.out"; fail "the update dialog did not open"; }
asked
x_window absent "KELVARO — Painel" || fail "the dashboard opened beside the update dialog"
x_window shot "KELVARO — Atualização necessária" "$out/windows-atualizacao.png" >/dev/null || fail "no screenshot of the update dialog"
pass "mandatory newer version: update dialog, no dashboard"
x_window close "KELVARO — Atualização necessária" || fail "the update dialog went away before it was closed"
wait_exit 60 && code=0 || code=$?
[ "$code" -eq 0 ] || fail "kelvaro.exe ended with exit code $code after the update dialog was closed"
x_window absent "KELVARO — Painel" || fail "the dashboard opened after the update dialog was closed"
pass "update dialog closed: the program ended without the dashboard"

# 3. kelvaro-calibrate --status, from another folder.
elsewhere="$work/elsewhere"
mkdir -p "$elsewhere"
status=$(cd "$elsewhere" && wine "$program_dir/kelvaro-calibrate.exe" --status 1299x731 2>&1) ||
  { echo "$status"; fail "kelvaro-calibrate.exe --status failed"; }
windows_dir=$(winepath -w "$program_dir")
grep -qF "Conjunto 1299x731 (${windows_dir}\\templates\\1299x731)" <<<"$status" ||
  { echo "$status"; fail "kelvaro-calibrate.exe does not report the set beside the program ($windows_dir\\templates\\1299x731)"; }
[ -z "$(ls -A "$elsewhere")" ] || fail "kelvaro-calibrate.exe wrote into the folder it was started from: $(ls -A "$elsewhere")"
pass "kelvaro-calibrate.exe --status: the set beside the program, nothing written where it was started"
echo "package test: passed"
