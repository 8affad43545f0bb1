#!/bin/sh
# check-cli-docs.sh RAWCONV SOURCE_DIR: every long option that `rawconv --help` lists is in the
# manual page and in both shell completions, and the manual page formats without a warning.
set -eu
tool=$1 src=$2
man=$src/tools/rawconv/rawconv.1
bash_completion=$src/tools/rawconv/completion/rawconv.bash
zsh_completion=$src/tools/rawconv/completion/_rawconv
fail=0
for option in $("$tool" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  escaped=$(printf '%s' "$option" | sed 's/-/\\\\-/g')
  grep -q -- "$escaped" "$man" || { echo "FAIL: $option is not in rawconv.1"; fail=1; }
  grep -qE -- "$option( |\"|$)" "$bash_completion" || { echo "FAIL: $option is not in the bash completion"; fail=1; }
  grep -qE -- "$option(\\[|=|\\})" "$zsh_completion" || { echo "FAIL: $option is not in the zsh completion"; fail=1; }
done
if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z "$man" 2>&1)
  [ -z "$warnings" ] || { echo "FAIL: rawconv.1: $warnings"; fail=1; }
fi
bash -n "$bash_completion" || fail=1
if command -v zsh >/dev/null; then zsh -n "$zsh_completion" || fail=1; fi
[ $fail -eq 0 ] && echo "ok: the manual page and the completions know every option"
exit $fail
