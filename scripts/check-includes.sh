#!/usr/bin/env bash
# Checks that includes between the source folders only run down: a folder
# may include any folder on a lower floor, and of its own floor only the
# folders its line names. A change in one folder then never ripples into the
# folders below it. Prints every include that breaks this and fails.
# Usage: scripts/check-includes.sh [source root]   (tests/ are not checked)
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

# Every source folder has its line; a folder without one is refused.
# The player core (app/) is one floor of folders by concern that call each
# other: every one of them reaches the main window, its messages and the
# shared text helpers (app/program), and the transport reaches the playlist,
# the status bar and the recording it drives.
# folder         floor  same-floor folders it may include
floors='
common           0
platform         0
deps/speedy      0
resources        0
speech           1
settings         1      speech audio
audio            1      speech settings
video            1      speech settings
app/program      2      app/playing app/effects app/tags app/status app/playlists app/dialogs app/recording app/scheduler
app/playing      2      app/program app/tags app/status app/playlists app/dialogs app/recording
app/effects      2      app/program app/playing
app/tags         2      app/program app/playing
app/status       2      app/program app/playing app/tags app/recording
app/playlists    2      app/program app/playing
app/dialogs      2      app/program app/playing app/playlists
app/recording    2      app/program app/playing app/status
app/scheduler    2      app/program app/playing app/status app/dialogs app/recording
options          3
online           3
update           3
youtube          3
'

# The program's composition: these folders wire the top floor (the dialogs
# and services that drive the player) into the player core, so they alone
# of their floor may include it.
composition='
app/program
'

# Includes that still run up, each with the change that removes it (none
# now): "<file pattern> <included path>   <the change>".
pending='
'

awk -v floors="$floors" -v composition="$composition" -v pending="$pending" '
function unit(path,    best, key) {
    best = ""
    for (key in floor)
        if ((path == key || index(path, key "/") == 1) && length(key) > length(best)) best = key
    return best
}
BEGIN {
    n = split(floors, lines, "\n")
    for (i = 1; i <= n; ++i) {
        if (split(lines[i], f, " ") < 2) continue
        floor[f[1]] = f[2]
        for (j = 3; j in f; ++j) sibling[f[1], f[j]] = 1
    }
    n = split(composition, lines, "\n")
    for (i = 1; i <= n; ++i) if (lines[i] != "") composes[lines[i]] = 1
    n = split(pending, lines, "\n")
    for (i = 1; i <= n; ++i)
        if (split(lines[i], f, " ") >= 2) { pendingFile[++pendings] = f[1]; pendingHeader[pendings] = f[2] }
    top = 0
    for (key in floor) if (floor[key] + 0 > top) top = floor[key] + 0
}
# One line of grep: <file>:<line>:#include "<path>"
{
    split($0, parts, ":")
    file = parts[1]
    if (!match($0, /#include "[^"]+"/)) next
    target = substr($0, RSTART + 10, RLENGTH - 11)
    # A bare name is a file of the same folder or a library header.
    if (index(target, "/") == 0) next
    from = unit(file)
    to = unit(target)
    if (from == "") { printf "%s: its folder is not in the table of scripts/check-includes.sh\n", file; bad = 1; next }
    if (to == "" || to == from) next
    if (floor[to] + 0 < floor[from] + 0 || (floor[to] == floor[from] && ((from, to) in sibling))) next
    if (floor[to] + 0 == top && (from in composes)) next
    for (i = 1; i <= pendings; ++i) {
        pattern = pendingFile[i]; gsub(/\./, "\\.", pattern); gsub(/\*/, "[^/]*", pattern)
        if (file ~ ("^" pattern "$") && target == pendingHeader[i]) next
    }
    if (floor[to] == floor[from])
        printf "%s:%s: %s includes %s of its own floor, not named on its line\n", file, parts[2], from, target
    else
        printf "%s:%s: %s (floor %d) includes %s (floor %d)\n", file, parts[2], from, floor[from], target, floor[to]
    bad = 1
}
END { exit bad }
' < <(cd "$root" && grep -rnH --include='*.cpp' --include='*.h' --include='*.c' --include='*.rc' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' \
      --exclude-dir=tests --exclude-dir=build --exclude-dir='build*' --exclude-dir=.git --exclude-dir=cmake --exclude-dir=scripts \
      . | sed 's|^\./||') || { echo "includes run up between the folders (see scripts/check-includes.sh)" >&2; exit 1; }
