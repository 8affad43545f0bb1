#!/bin/sh
# make_table.sh SOURCE OUTPUT: writes the language table resource from its UTF-8 source
# (languages.txt): the sections in source order, each converted to its code page with iconv,
# every line (headers included) followed by NUL, CR and LF, and one more LF between sections.
# Fails, writing nothing, when a section is not the entries 1 to 17 in order or a text does not
# exist in its section's code page.
set -eu
source=$1
output=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/nlsgen.XXXXXX")
trap 'rm -rf "$work"' EXIT
out=$work/table

fail() { echo "make_table.sh: $source:$line_no: $*" >&2; exit 1; }

# end_section: checks that the open section had all 17 entries.
end_section() {
  [ -z "$code" ] || [ "$next" -eq 18 ] || fail "section [$code] ends after entry $((next - 1))"
}

: >"$out"
code=""
next=1
line_no=0
tab=$(printf '\t')
while IFS= read -r line || [ -n "$line" ]; do
  line_no=$((line_no + 1))
  case "$line" in
    ''|'#'*) continue ;;
    *"$tab"*|*'\'*|*"$(printf '\r')"*) fail "tab, backslash or CR in a text" ;;
  esac
  case "$line" in
    '['*)
      end_section
      header=${line%%]*}
      code=${header#[}
      page=${line#*] }
      case "$code" in [a-z][a-z][a-z]) ;; *) fail "bad section code '$code'" ;; esac
      case "$page" in ''|*[!0-9]*) fail "bad code page '$page'" ;; esac
      [ ! -s "$out" ] || printf '\n' >>"$out"
      printf '[%s]\000\r\n' "$code" >>"$out"
      next=1
      ;;
    [0-9]*)
      [ -n "$code" ] || fail "entry outside a section"
      number=${line%% *}
      [ "$number" = "$next" ] || fail "entry $number where $next belongs"
      printf '%s' "$line" | iconv -f UTF-8 -t "CP$page" >>"$out" ||
        fail "entry $number of [$code] does not exist in code page $page"
      printf '\000\r\n' >>"$out"
      next=$((next + 1))
      ;;
    *) fail "not a section header or an entry" ;;
  esac
done <"$source"
end_section
mv "$out" "$output"
