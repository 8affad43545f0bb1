#!/bin/sh
# Runs a Windows test program under Wine, quietly, in the prefix that the test driver prepared
# (RAWCONV_WINEPREFIX); without one, in a private prefix under the build's temporary folder.
: "${RAWCONV_WINEPREFIX:=${TMPDIR:-/tmp}/rawconv-wine-$(id -u)}"
export WINEPREFIX="$RAWCONV_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
