#!/bin/sh
# Renders the gallery of windows into docs/gallery/ (zh/ and en/) from a build directory.
#   tools/gallery/render_gallery.sh [build directory, default build/dev]
# Builds tokenprompt-gallery there first. Uses the fixed /tmp paths of the status views, so no
# tokenprompt may be running meanwhile.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$root/build/dev"}
cmake --build "$build" --target tokenprompt-gallery
rm -rf "$root/docs/gallery/zh" "$root/docs/gallery/en"
QT_QPA_PLATFORM=offscreen "$build/bin/tokenprompt-gallery" "$root/docs/gallery" "$root/src/multilang/catalogues"
