#!/bin/sh
# The include graph inside app/, folder by folder: one line per pair of folders with how many includes go
# from the first to the second, then the includes that break the layering (kit/ into model/, model/ into
# desktop/, views/ into desktop/, a screen into views/shell/MainWindow.h, views/board and views/research into
# each other).
# Exits 1 when there is any such include. Run from anywhere: scripts/app-includes.sh
cd "$(dirname "$0")/.." || exit 2

folder() {
    case "$1" in
        app/views/*) echo "$1" | cut -d/ -f2-3 ;;
        app/*/*) echo "$1" | cut -d/ -f2 ;;
        *) echo "main" ;;
    esac
}

grep -rn --include='*.cpp' --include='*.h' '^#include "app/' app | grep -v '^app/tests/' |
    while IFS= read -r line; do
        file=${line%%:*}
        target=$(printf '%s\n' "$line" | sed 's/.*#include "\([^"]*\)".*/\1/')
        from=$(folder "$file")
        to=$(folder "$target")
        [ "$from" = "$to" ] || printf '%s -> %s\n' "$from" "$to"
    done | sort | uniq -c

includes() { grep -rn --include='*.cpp' --include='*.h' '^#include "app/' app | grep -v '^app/tests/'; }

echo
echo "Includes against the layering:"
broken=$(includes | grep -E \
    '^app/kit/[^:]*:[0-9]+:#include "app/(model|views|desktop)/|^app/model/[^:]*:[0-9]+:#include "app/(views|desktop|kit)/|^app/views/[^:]*:[0-9]+:#include "app/desktop/|^app/views/research/[^:]*:[0-9]+:#include "app/views/board/|^app/views/[^:]*:[0-9]+:#include "app/views/shell/MainWindow.h"|^app/views/board/[^:]*:[0-9]+:#include "app/views/research/ResearchTab.h"' |
    grep -v '^app/views/shell/MainWindow.cpp:')
echo "${broken:-none}"
[ -z "$broken" ]
