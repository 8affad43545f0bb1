# bash completion for rawconv. The mode and layout names come from `rawconv --help` itself.
_rawconv() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    --mode)
      COMPREPLY=($(compgen -W "$(rawconv --help 2>/dev/null | sed -n '/^Mixing modes/,$s/^  \([a-z][a-z-]*\) .*/\1/p')" -- "$cur"))
      return ;;
    -m|--mask)
      COMPREPLY=($(compgen -W "$(rawconv --help 2>/dev/null | sed -n 's/^Layout names: \(.*\)\.$/\1/p')" -- "$cur"))
      return ;;
    -b|--bits) COMPREPLY=($(compgen -W "8 16 20 24 32 64" -- "$cur")); return ;;
    -c|--channels) COMPREPLY=($(compgen -W "1 2 3 4 5 6 7 8" -- "$cur")); return ;;
    -r|--rate) COMPREPLY=($(compgen -W "8k 11.025k 16k 22.05k 32k 44.1k 48k 88.2k 96k 176.4k 192k" -- "$cur")); return ;;
    -t|--type) COMPREPLY=($(compgen -W "wav flac aiff aifc caf w64 mp3 vorbis opus" -- "$cur")); return ;;
    --quality) COMPREPLY=($(compgen -W "normal high" -- "$cur")); return ;;
    --dither) COMPREPLY=($(compgen -W "light" -- "$cur")); [ -n "$cur" ] && return ;;
    --shape) COMPREPLY=($(compgen -W "1 2" -- "$cur")); return ;;
    --level) COMPREPLY=($(compgen -W "1 2 3 4 5 6" -- "$cur")); return ;;
    --kernel) COMPREPLY=($(compgen -W "x87 sse avx avx512" -- "$cur")); return ;;
    -o|--output-dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --host) COMPREPLY=($(compgen -f -X '!*.so' -- "$cur") $(compgen -d -- "$cur")); return ;;
    -j|--jobs|--block|-C|--compression) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "--rate --bits --float --channels --mask --mode --quality --dither --shape
      --level --block --no-flush --kernel --type --compression --host --info --output-dir --recursive --jobs
      --skip-existing --show-progress --quiet --verbose --help --version" -- "$cur"))
    return
  fi
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _rawconv rawconv
