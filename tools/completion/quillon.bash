# Bash completion of the quillon tool: its commands, each command's options, and files.
#
# The commands and options are read from the tool's own help texts (`quillon --help`,
# `quillon COMMAND --help`), so the completion stays right as the tool grows. An option that
# the help shows with a value in capitals (`--indent N`, `-o, --output OUT`) takes a value:
# files for OUT, FILE and PATH-like values, nothing for the others.

# Prints the options that a help text lists, one per line; with "valued", only those that
# take a value, each followed by a space and the name of its value.
_quillon_options() {
  local help=$1 mode=${2:-}
  printf '%s\n' "$help" | while IFS= read -r line; do
    # An option line: two spaces, then "-x, --long VALUE" or "--long VALUE" or "-x".
    [[ $line =~ ^\ \ (-[A-Za-z0-9],\ )?(-{1,2}[A-Za-z0-9][-A-Za-z0-9]*)(\ ([A-Z]+))? ]] || continue
    local short=${BASH_REMATCH[1]%, } long=${BASH_REMATCH[2]} value=${BASH_REMATCH[4]}
    if [[ $mode == valued ]]; then
      [[ -n $value ]] || continue
      [[ -n $short ]] && printf '%s %s\n' "$short" "$value"
      printf '%s %s\n' "$long" "$value"
    else
      [[ -n $short ]] && printf '%s\n' "$short"
      printf '%s\n' "$long"
    fi
  done
}

_quillon() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD-1]}
  local tool=${COMP_WORDS[0]}
  COMPREPLY=()

  if ((COMP_CWORD == 1)); then
    # The commands are the first words of the lines under "Commands:" in the tool's help.
    local commands
    commands=$("$tool" --help 2>/dev/null |
      sed -n '/^Commands:/,/^$/{s/^  \([a-z][a-z-]*\) .*/\1/p}')
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return 0
  fi

  local command=${COMP_WORDS[1]} help
  help=$("$tool" "$command" --help 2>/dev/null) || return 0

  # The value of an option that takes one.
  local valued option value
  valued=$(_quillon_options "$help" valued)
  while read -r option value; do
    if [[ $prev == "$option" ]]; then
      case $value in
        OUT | FILE) COMPREPLY=($(compgen -f -- "$cur")) ;;
      esac
      return 0
    fi
  done <<<"$valued"

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_quillon_options "$help")" -- "$cur"))
    return 0
  fi
  # Operands: files, and folders to descend into (check takes folders too).
  COMPREPLY=($(compgen -f -- "$cur"))
  compopt -o filenames 2>/dev/null
  return 0
}

complete -F _quillon quillon
