#!/usr/bin/env bash
# Writes the manual page and the bash and zsh completions of kelvara from its own help texts, so that they list
# exactly the commands and options the program takes. Run by the build once kelvara is built.
# Arguments: KELVARA (the program), OUTPUT_DIR; writes OUTPUT_DIR/man/man1/kelvara.1,
# OUTPUT_DIR/bash-completion/completions/kelvara and OUTPUT_DIR/zsh/site-functions/_kelvara.
set -euo pipefail
kelvara=$1
output=$2

top_help=$("$kelvara" --help)
version=$("$kelvara" --version)
version=${version#kelvara }
version=${version%% *}

# The commands: the lines "  NAME   description" under "Subcommands:".
commands=()
declare -A summary
in_list=0
while IFS= read -r line; do
  if [[ $line == Subcommands:* ]]; then
    in_list=1
  elif ((in_list)) && [[ $line =~ ^\ \ ([a-z]+)\ {2,}(.*)$ ]]; then
    commands+=("${BASH_REMATCH[1]}")
    summary[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
  elif ((in_list)) && [[ -z $line ]]; then
    in_list=0
  fi
done <<<"$top_help"
if ((${#commands[@]} == 0)); then
  echo "generate.sh: no commands under 'Subcommands:' in kelvara --help" >&2
  exit 1
fi

declare -A help_of
for command in "${commands[@]}"; do
  help_of[$command]=$("$kelvara" help "$command")
done

# parse_options HELP: fills the arrays names (each option's spellings, space-separated), types (its value's
# name, empty for a flag) and descriptions from the lines "  -x,--name TYPE   description" under "Options:".
parse_options() {
  names=() types=() descriptions=()
  local in_options=0 line head rest
  while IFS= read -r line; do
    if [[ $line == Options:* ]]; then
      in_options=1
    elif ((in_options)) && [[ -z $line ]]; then
      in_options=0
    elif ((in_options)) && [[ $line =~ ^\ \ (-[^\ ].*)$ ]]; then
      head=${BASH_REMATCH[1]}
      rest=""
      if [[ $head =~ ^(.*[^\ ])\ {2,}([^\ ].*)$ ]]; then
        head=${BASH_REMATCH[1]}
        rest=${BASH_REMATCH[2]}
      fi
      read -r spellings type _ <<<"$head"
      names+=("${spellings//,/ }")
      types+=("${type:-}")
      descriptions+=("$rest")
    elif ((in_options)) && ((${#names[@]} > 0)) && [[ $line =~ ^\ {4,}([^\ ].*)$ ]] &&
      [[ -z ${descriptions[-1]} ]]; then
      descriptions[-1]=${BASH_REMATCH[1]}  # a long name pushes its description to the next line
    fi
  done <<<"$1"
}

# The values an option takes when its help lists them: in its type ("ENGINE:{accurate,classic}") or as a list
# of numbers ending its description ("... (44100, 48000, 96000)"). Arguments: TYPE, DESCRIPTION.
listed_values() {
  local values=""
  if [[ $1 =~ \{([^}]*)\} ]]; then
    values=${BASH_REMATCH[1]}
  elif [[ $2 =~ \(([0-9.]+(,\ [0-9.]+)+)\)$ ]]; then
    values=${BASH_REMATCH[1]//, /,}
  fi
  echo "${values//,/ }"
}

# Whether an option's value is a file name (its type names a file, or is plain text).
takes_file() {
  [[ $1 == *FILE* || $1 == TEXT || $1 == *.json || $1 == *.csv || $1 == *.wav ]]
}

mkdir -p "$output/man/man1" "$output/bash-completion/completions" "$output/zsh/site-functions"

# ---- bash
{
  echo "# bash completion for kelvara $version, written from its help texts when it was built."
  echo "_kelvara() {"
  echo '    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} command="" i'
  echo '    for ((i = 1; i < COMP_CWORD; i++)); do'
  echo '        if [[ ${COMP_WORDS[i]} != -* ]]; then command=${COMP_WORDS[i]}; break; fi'
  echo '    done'
  echo '    local options="" values="" files=0'
  echo '    case $command in'
  parse_options "$top_help"
  echo "        \"\") options=\"${names[*]}\" ;;"
  for command in "${commands[@]}"; do
    parse_options "${help_of[$command]}"
    echo "        $command)"
    echo "            options=\"${names[*]}\""
    echo '            case $prev in'
    for i in "${!names[@]}"; do
      [[ -n ${types[i]} ]] || continue
      pattern=${names[i]// /|}
      if values=$(listed_values "${types[i]}" "${descriptions[i]}") && [[ -n $values ]]; then
        echo "                $pattern) values=\"$values\" ;;"
      elif takes_file "${types[i]}"; then
        echo "                $pattern) files=1 ;;"
      else
        echo "                $pattern) return ;;"
      fi
    done
    echo '            esac ;;'
  done
  echo '        *) files=1 ;;'
  echo '    esac'
  echo '    if [[ -n $values ]]; then'
  echo '        mapfile -t COMPREPLY < <(compgen -W "$values" -- "$cur")'
  echo '    elif ((files == 0)) && [[ $cur == -* ]]; then'
  echo '        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")'
  echo "    elif [[ -z \$command || \$command == help ]] && ((files == 0)); then"
  echo "        mapfile -t COMPREPLY < <(compgen -W \"${commands[*]}\" -- \"\$cur\")"
  echo '        if [[ -z $command ]]; then  # or a design: the editor, or the classic form'
  echo '            compopt -o filenames 2>/dev/null'
  echo '            mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$cur")'
  echo '        fi'
  echo '    else'
  echo '        compopt -o filenames 2>/dev/null'
  echo '        mapfile -t COMPREPLY < <(compgen -f -- "$cur")'
  echo '    fi'
  echo '}'
  echo 'complete -F _kelvara kelvara'
} >"$output/bash-completion/completions/kelvara"

# ---- zsh
zsh_quote() {  # text inside '...' and inside an _arguments [description] or a _describe entry
  local text=${1//\\/\\\\}
  text=${text//[/\\[}
  text=${text//]/\\]}
  text=${text//:/\\:}
  printf '%s' "${text//\'/\'\\\'\'}"
}
{
  echo "#compdef kelvara"
  echo "# zsh completion for kelvara $version, written from its help texts when it was built."
  echo "_kelvara() {"
  echo "  local -a commands=("
  for command in "${commands[@]}"; do
    echo "    '$command:$(zsh_quote "${summary[$command]}")'"
  done
  echo "  )"
  echo "  if (( CURRENT == 2 )); then"
  echo "    _describe -t commands 'kelvara command' commands"
  echo "    _files"
  echo "    return"
  echo "  fi"
  echo '  local command=${words[2]}'
  echo '  shift words; (( CURRENT-- ))'
  echo '  case $command in'
  for command in "${commands[@]}"; do
    parse_options "${help_of[$command]}"
    if [[ $command == help ]]; then
      echo "    help) _describe -t commands 'kelvara command' commands ;;"
      continue
    fi
    echo "    $command) _arguments \\"
    for i in "${!names[@]}"; do
      description=$(zsh_quote "${descriptions[i]}")
      for name in ${names[i]}; do
        entry="'*$name[$description]"
        if [[ -n ${types[i]} ]]; then
          value_name=${types[i]%%:*}
          if values=$(listed_values "${types[i]}" "${descriptions[i]}") && [[ -n $values ]]; then
            entry+=":$value_name:($values)"
          elif takes_file "${types[i]}"; then
            entry+=":$value_name:_files"
          else
            entry+=":$value_name: "
          fi
        fi
        echo "        $entry' \\"
      done
    done
    echo "        '*:file:_files' ;;"
  done
  echo '    *) _files ;;'
  echo '  esac'
  echo '}'
  echo '_kelvara "$@"'
} >"$output/zsh/site-functions/_kelvara"

# ---- the manual page
roff() {  # preformatted text: backslashes and minus signs as roff wants them, no line read as a request
  sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
}
{
  echo ".TH KELVARA 1 \"\" \"kelvara $version\" \"User Commands\""
  echo ".SH NAME"
  echo "kelvara \\- design reverberation impulse responses from a drawn floor plan"
  echo ".SH SYNOPSIS"
  echo ".B kelvara"
  echo "[\\fIDESIGN.kvd\\fR]"
  echo ".br"
  echo ".B kelvara"
  echo "\\fIDESIGN.kvd OUTPUT.wav SCALE\\fR"
  echo ".br"
  echo ".B kelvara"
  echo "\\fICOMMAND\\fR [\\fIARGUMENTS\\fR...]"
  echo ".SH DESCRIPTION"
  echo ".nf"
  roff <<<"$top_help"
  echo ".fi"
  echo ".SH COMMANDS"
  for command in "${commands[@]}"; do
    echo ".SS \"kelvara $command\""
    echo ".nf"
    roff <<<"${help_of[$command]}"
    echo ".fi"
  done
  echo ".SH ENVIRONMENT"
  echo ".TP"
  echo ".B KELVARA_THREADS"
  echo "the most threads a render uses (1 renders on the calling thread); the default is every core."
  echo ".TP"
  echo ".B KELVARA_SIMD"
  echo "\\fBscalar\\fR, \\fBavx2\\fR or \\fBavx512\\fR: the highest instruction set the engine uses."
  echo ".SH SEE ALSO"
  echo "The design editor"
  echo ".BR kelvara\\-editor ,"
  echo "which"
  echo ".B kelvara"
  echo "starts with no command or a design alone. The README and the docs folder of the source tree describe the"
  echo "design's JSON form, the schemas of the JSON outputs and the editor."
} >"$output/man/man1/kelvara.1"
