#!/bin/sh
# Nothing of the application runs on Qt's global thread pool: Qt paints tiled images with that pool's help and
# the GUI thread waits for its threads, so a job of ours there would hold the window. Work is handed to a pool
# only through runOn (app/model/BackgroundPools.h), which takes the pool by reference. Fails, naming each line,
# on any other use of QtConcurrent, on a use of the global pool outside the tests (which size and watch it),
# and on a continuation that Qt would run on the global pool. Run from anywhere: scripts/own-pools.sh
cd "$(dirname "$0")/.." || exit 2

sources() { grep -rn -I --include='*.cpp' --include='*.h' "$@" . --exclude-dir=build --exclude-dir=.git; }

broken=$(
    sources -e 'QtConcurrent::' -e 'QtConcurrent/' -e '<QtConcurrent>' | grep -v '^\./app/model/BackgroundPools\.h:'
    sources -e 'globalInstance' | grep -v -E '^\./[^:]*/tests/'
    sources -e 'Launch::Async' -e 'Launch::Inherit'
)
echo "Work started outside the application's own pools:"
echo "${broken:-none}"
[ -z "$broken" ]
