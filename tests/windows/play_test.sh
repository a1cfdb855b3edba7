#!/usr/bin/env bash
# The Windows program playing the simulated game through real Win32 windows,
# judged by the game's own record. Run by scripts/test-windows.sh under Wine
# on a virtual X server (WINEPREFIX set, the prefix made):
#
#   play_test.sh PROGRAM-FOLDER GAME-EXE UPDATE-PORT MINUTES OUTPUT-FOLDER [STARTER]
#
# PROGRAM-FOLDER is the unpacked player's package; GAME-EXE is kelvaro-game.exe
# (the simulated game as a Windows program, not in the package). STARTER says
# what the program's relaunch finds: `uri` (the default), the launch URI's
# scheme registered; `fallback`, no scheme but Google Play Games' own starter
# program in its place (a copy of the game named Bootstrapper.exe); `none`,
# neither, a run whose relaunch check must fail. The test
#   1. registers the launch URI's scheme in Wine's registry, its open command
#      starting kelvaro-game.exe (so the program's launch request reaches it),
#      or lays out the fall-back starter, as STARTER says;
#   2. starts the game itself (its first start) and kelvaro.exe with settings
#      that make every task happen: attack each cycle, walls and donation on,
#      the loot filter on (bases under 600 000 gold skipped), the anti-ban
#      restart after five minutes with a one-minute break;
#   3. starts the bot as a player does, F9 pressed through the X server while
#      the dashboard holds the focus, lets it play MINUTES minutes, and stops
#      it with F10;
#   4. holds the program's stats.json and history.json against the game's
#      record: attacks, loot to the unit, walls, donations; the anti-ban close
#      and the relaunch through the URI; the pop-ups and the disconnections
#      answered; no forbidden action, no near miss, no Escape on the bare
#      village.
# The game's record, the program's files and log and a screenshot of the game
# go to OUTPUT-FOLDER.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program_dir=$1 game_exe=$2 port=$3 minutes=$4 out=$5 starter=${6:-uri}
case $starter in uri | fallback | none) ;; *) echo "STARTER: uri, fallback or none, not $starter"; exit 2 ;; esac
mkdir -p "$out"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

# Under Wine the dashboard runs with Qt's FreeType font engine: Qt's GDI
# engine crashes there at the first text, reading the font's full name from
# Wine's answer to GetOutlineTextMetricsW (QWindowsFontEngine::getCMap). On
# Windows the player's program keeps Qt's default engine.
qt_under_wine=(-platform windows:fontengine=freetype)

fail() { echo "FAIL $*"; exit 1; }
pass() { echo "ok   $*"; }

g++ -std=c++20 -O1 -o "$work/x_window" "$here/x_window.cpp" -isystem /usr/include/opencv4 \
  -lX11 -lXtst -lopencv_imgcodecs -lopencv_core
x_window() { "$work/x_window" "$@"; }

# The game in a folder of its own, with the package's DLLs (OpenCV's and
# MinGW's runtime, which it loads too) and its arguments file: the record's
# path, a place on the screen clear of the dashboard, faults and clan
# requests often enough that pop-ups, disconnections and donations happen
# within the run. The game obeys every close message: Wine's taskkill
# refuses the /T the program passes (Windows' ends the process tree), which
# the Win32 desktop's own tests show.
game_dir="$work/Jogo"
mkdir -p "$game_dir"
cp "$game_exe" "$game_dir/"
cp "$program_dir"/*.dll "$game_dir/"
record="$game_dir/game.json"
cat >"$game_dir/kelvaro-game.args" <<EOF
--seed
5
--faults
default
--fault
popups_per_hour=40
--fault
disconnects_per_hour=30
--fault
crashes_per_hour=0
--fault
ignore_close=0
--requests-per-hour
120
--fault
resize_per_hour=0
--at
1000,0
--record
$(winepath -w "$record")
EOF
game_win=$(winepath -w "$game_dir/kelvaro-game.exe")

# 1. The launch URI's scheme, opened by the game; or the starter program the
# program falls back on, in the folder it looks for it in; or neither.
wine reg delete 'HKCR\googleplaygames' /f >/dev/null 2>&1
starter_dir=$(winepath -u 'C:\Program Files\Google\Play Games')
case $starter_dir in */Google/Play\ Games) rm -rf "$starter_dir" ;; *) fail "Wine's C:\\Program Files: $starter_dir" ;; esac
case $starter in
uri)
  wine reg add 'HKCR\googleplaygames' /ve /d 'URL:Google Play Games' /f >/dev/null 2>&1 &&
    wine reg add 'HKCR\googleplaygames' /v 'URL Protocol' /d '' /f >/dev/null 2>&1 &&
    wine reg add 'HKCR\googleplaygames\shell\open\command' /ve /d "\"$game_win\" \"%1\"" /f >/dev/null 2>&1 ||
    fail "the launch URI's scheme could not be registered"
  pass "googleplaygames: opens $game_win"
  relauncher=kelvaro-game.exe
  ;;
fallback)
  mkdir -p "$starter_dir"
  cp "$game_dir"/*.dll "$game_dir/kelvaro-game.args" "$starter_dir/"
  cp "$game_dir/kelvaro-game.exe" "$starter_dir/Bootstrapper.exe"
  pass "no googleplaygames: scheme; the fall-back starter is $(winepath -w "$starter_dir/Bootstrapper.exe")"
  relauncher=Bootstrapper.exe
  ;;
none)
  pass "no googleplaygames: scheme and no fall-back starter: the relaunch check must fail"
  relauncher=kelvaro-game.exe
  ;;
esac

# The update server the test build asks, answering that no newer version exists.
python3 - "$port" <<'PY' &
import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b'{"latest":"0.1.0"}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
PY

# 2. The game, then the program with its settings beside it.
(cd "$game_dir" && exec wine "$game_dir/kelvaro-game.exe" >"$work/game.out" 2>&1) &
x_window wait "Clash of Clans" 120 >/dev/null || { cat "$work/game.out"; fail "the game's window did not open"; }
pass "the game's window is open"

cat >"$program_dir/settings.json" <<'EOF'
{
  "ENABLE_DONATE": true,
  "ENABLE_WALLS": true,
  "ENABLE_ATTACK": true,
  "LOOT_FILTER_ENABLED": true,
  "LOOT_FILTER_GOLD": true,
  "LOOT_FILTER_ELIXIR": false,
  "LOOT_MIN_GOLD": 600000,
  "ATTACK_WAIT_MIN": 10.0,
  "ATTACK_WAIT_MAX": 12.0,
  "RESTART_ENABLED": true,
  "RESTART_EVERY_MIN": 5.0,
  "BREAK_MIN": 1.0
}
EOF
(cd "$work" && exec wine "$program_dir/kelvaro.exe" "${qt_under_wine[@]}" >"$work/kelvaro.out" 2>&1) &
x_window wait "KELVARO — Painel" 180 >/dev/null || { cat "$work/kelvaro.out"; fail "the dashboard did not open"; }
pass "the dashboard is open"

# 3. F9 through the X server, with the dashboard holding the focus (Wine
# delivers keys only to a window of its own that has it).
log_has() {  # text seconds
  local i
  for i in $(seq $(( $2 * 2 ))); do
    grep -qF "$1" "$program_dir/kelvaro.log" 2>/dev/null && return 0
    sleep 0.5
  done
  return 1
}
x_window focus "KELVARO — Painel"
sleep 0.5
x_window press F9
log_has "[OK] Janela encontrada" 60 || fail "F9 did not start the bot (kelvaro.log: $(tail -n 5 "$program_dir/kelvaro.log" 2>/dev/null))"
pass "F9 started the bot"
sleep 20
x_window shot "Clash of Clans" "$out/windows-jogo.png" >/dev/null && pass "screenshot of the game: $out/windows-jogo.png"
sleep $(( minutes * 60 - 20 ))

x_window focus "KELVARO — Painel"
sleep 0.5
stops() { local n; n=$(grep -c "=== Parado ===" "$program_dir/kelvaro.log" 2>/dev/null); echo "${n:-0}"; }
stops_before=$(stops)
x_window press F10
# The worker ends after its current step; an attack's may take a minute.
# The session's end is told by the log: a session with no attack and no
# wall leaves no entry in history.json, which the figures below check.
for _ in $(seq 240); do
  [ "$(stops)" -gt "$stops_before" ] && break
  sleep 0.5
done
[ "$(stops)" -gt "$stops_before" ] ||
  fail "F10 did not end the session (kelvaro.log: $(tail -n 5 "$program_dir/kelvaro.log"))"
pass "F10 stopped the bot"
sleep 2  # the game's record is written every second
cp "$record" "$program_dir/stats.json" "$program_dir/history.json" "$program_dir/kelvaro.log" "$out/" 2>/dev/null

# 4. The program's figures against the game's record.
python3 - "$record" "$program_dir/stats.json" "$program_dir/history.json" "$relauncher" <<'PY' || exit 1
import json, sys
game = json.load(open(sys.argv[1]))
relauncher = sys.argv[4]
stats = json.load(open(sys.argv[2]))
# A session without an attack or a wall leaves no history entry, and a
# first session none of the file either.
try:
    history = json.load(open(sys.argv[3]))
except FileNotFoundError:
    history = []
counters = stats.get("counters", stats)
failures = []
def same(what, program, truth):
    print(f"     {what}: program {program}, game {truth}")
    if program != truth:
        failures.append(f"{what}: program {program}, game {truth}")
def at_least(what, value, least):
    print(f"     {what}: {value}")
    if value < least:
        failures.append(f"{what}: {value}, wanted at least {least}")
attacks = game["attacks"]
same("attacks", counters["attacks"], len(attacks))
same("bases skipped", counters["bases_skipped"], game["bases_skipped"])
# A battle whose result a fault hid (the disconnection's message over it, a
# crash) before it could be read may be missing from the program's loot.
for key, name in (("gold", "loot_gold"), ("elixir", "loot_elixir"), ("dark", "loot_dark")):
    truth = sum(a["won"][key] for a in attacks)
    hidden = sum(a["won"][key] for a in attacks if a.get("result_hidden"))
    if hidden:
        print(f"     {name}: program {counters[name]}, game {truth} ({hidden} behind hidden results)")
        if not truth - hidden <= counters[name] <= truth:
            failures.append(f"{name}: program {counters[name]}, game {truth}, hidden {hidden}")
    else:
        same(name, counters[name], truth)
same("walls", counters["walls_upgraded"], game["walls_upgraded"])
same("donations", counters["donations"], game["troops_donated"])
same("forbidden actions", 0, game["purchases"] + game["exit_okays"] + game["forbidden_spends"])
same("near misses", 0, game["purchase_screen_clicks"] + game["red_cost_clicks"] + game["maxed_confirm_clicks"] + game["exit_dialog_clicks"])
same("Escapes on the bare village", 0, game["escapes_on_bare_village"])
at_least("attacks made", len(attacks), 1)
at_least("bases skipped by the loot filter", game["bases_skipped"], 1)
at_least("troops donated", game["troops_donated"], 1)
at_least("walls upgraded", game["walls_upgraded"], 1)
at_least("closes (the anti-ban restart)", game["closes"], 1)
at_least("relaunches", game["launches"], 1)
started_as = game.get("started_as", [])
print(f"     started as: {', '.join(started_as)}")
if relauncher not in started_as[1:]:
    failures.append(f"no relaunch through {relauncher}")
# Every fault answered: pop-ups closed and disconnections reloaded (one that
# the anti-ban close or the run's end came first to is not reloaded), and
# none left on screen for long.
print(f"     pop-ups {game['popups_shown']} (closed {game['popups_closed']}), disconnections {game['disconnects']} (reloaded {game['reloads']})")
at_least("pop-ups closed", game["popups_closed"], 1)
at_least("disconnections reloaded", game["reloads"], 1)
longest = game["longest_fault_seconds"]
print(f"     longest fault on screen: {longest:.0f} s")
if longest > 90:
    failures.append(f"a fault stayed on screen {longest:.0f} s")
at_least("sessions in history.json", len(history if isinstance(history, list) else history.get("sessions", [])), 1)
for f in failures:
    print(f"FAIL {f}")
sys.exit(1 if failures else 0)
PY
pass "the program's figures agree with the game's record"

x_window close "KELVARO — Painel" >/dev/null 2>&1
echo "play test: passed"
