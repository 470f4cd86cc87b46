#!/bin/sh
# The include graph inside app/, folder by folder: one line per pair of folders with how many includes go
# from the first to the second, then the includes that break the layering:
#   kit/ into model/, views/ or desktop/; model/ into views/, desktop/ or kit/; views/ into desktop/;
#   a view area into views/shell/ (the areas register through app/views/Screens.h, below them all);
#   another area into the product page (a product tab registers, it never includes the page);
#   views/board and views/research into each other.
# Exits 1 when there is any such include. Run from anywhere: scripts/app-includes.sh
cd "$(dirname "$0")/.." || exit 2

includes() { grep -rn --include='*.cpp' --include='*.h' '^#include "app/' app | grep -v '^app/tests/'; }

# "file:line:#include "target"" -> "from -> to" for includes between folders (views are counted by area).
includes | awk -F: '
    function folder(path,   parts, n) {
        n = split(path, parts, "/")
        if (parts[2] == "views" && n > 3) return "views/" parts[3]
        if (n > 2) return parts[2]
        return "main"
    }
    {
        target = $0
        sub(/^[^"]*"/, "", target)
        sub(/".*$/, "", target)
        from = folder($1); to = folder(target)
        if (from != to) print from " -> " to
    }' | sort | uniq -c

echo
echo "Includes against the layering:"
broken=$(includes | grep -E \
    -e '^app/kit/[^:]*:[0-9]+:#include "app/(model|views|desktop)/' \
    -e '^app/model/[^:]*:[0-9]+:#include "app/(views|desktop|kit)/' \
    -e '^app/views/[^:]*:[0-9]+:#include "app/desktop/' \
    -e '^app/views/[^:]*:[0-9]+:#include "app/views/shell/' \
    -e '^app/views/[^:]*:[0-9]+:#include "app/views/product/ProductPage.h"' \
    -e '^app/views/research/[^:]*:[0-9]+:#include "app/views/board/' \
    -e '^app/views/board/[^:]*:[0-9]+:#include "app/views/research/ResearchTab.h"' |
    grep -v -E '^app/views/shell/[^:]*:[0-9]+:#include "app/views/shell/|^app/views/product/[^:]*:[0-9]+:#include "app/views/product/')
echo "${broken:-none}"
[ -z "$broken" ]
