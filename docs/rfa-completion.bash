# Bash completion for rfa: its commands, each command's options, archives (*.rfa) and, after the
# archive, the members and folders in it, as `rfa list -r` names them (`rfa x game.rfa tex<TAB>`
# gives `textures/`, then the members below it).
#
# Installed as share/bash-completion/completions/rfa, where bash-completion finds it; without
# bash-completion, source it from ~/.bashrc.
#
# Commands and options come from the program's own help, so they are always those of the rfa
# being completed: the commands from `rfa --help`, each command's options, and which of them take
# a value (whose word is then no operand), from `rfa help COMMAND`.

# The command names, from the command list of `rfa --help`.
_rfa_commands() {
  "$1" --help 2>/dev/null | LC_ALL=C sed -n 's/^  \([a-z][a-z]*\)[ (].*/\1/p'
}

# The options of one command, from the option list of its help (`rfa help COMMAND`), one a line:
# each form ("-C", "--directory"), followed by " =" when it takes a value.
_rfa_option_forms() {
  "$1" help "$2" 2>/dev/null | LC_ALL=C awk '
    /^options:$/ { listed = 1; next }
    listed && /^ +-/ {
      sub(/^ +/, ""); sub(/  .*/, "")
      n = split($0, forms, ", ")
      value = forms[n] ~ / /
      for (i = 1; i <= n; i++) { sub(/ .*/, "", forms[i]); print forms[i] (value ? " =" : "") }
    }'
}

# Member names of archive $2 that begin with $3, cut after the level being typed: each folder is
# offered once, with its trailing "/". With $4 set, folders only.
_rfa_members() {
  local archive=$2
  [[ $archive == "~/"* ]] && archive=$HOME/${archive#"~/"}
  [[ -f $archive ]] || return 0
  mapfile -t COMPREPLY < <("$1" list -r -- "$archive" 2>/dev/null |
    RFA_PREFIX=$3 RFA_FOLDERS=$4 LC_ALL=C awk '
      BEGIN { prefix = ENVIRON["RFA_PREFIX"]; folders = ENVIRON["RFA_FOLDERS"] != "" }
      substr($0, 1, length(prefix)) == prefix {
        slash = index(substr($0, length(prefix) + 1), "/")
        if (slash) name = substr($0, 1, length(prefix) + slash)
        else if (folders) next
        else name = $0
        if (!(name in seen)) { seen[name] = 1; print name }
      }')
  local i
  for i in "${!COMPREPLY[@]}"; do
    [[ ${COMPREPLY[i]} == */ ]] && compopt -o nospace 2>/dev/null
    printf -v 'COMPREPLY[i]' %q "${COMPREPLY[i]}"
  done
}

# Archives: *.rfa files and directories to find them in.
_rfa_archives() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -X '!*.[rR][fF][aA]' -- "$1"; compgen -d -- "$1")
}

_rfa() {
  local rfa=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  [[ $COMP_CWORD -ge 2 && $prev == "=" ]] && prev=${COMP_WORDS[COMP_CWORD - 2]}

  if [[ $COMP_CWORD -eq 1 ]]; then
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W '-h --help --version' -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W "$(_rfa_commands "$rfa")" -- "$cur")
    fi
    return 0
  fi
  local command=${COMP_WORDS[1]}
  local forms options valued
  forms=$(_rfa_option_forms "$rfa" "$command")
  options=$(sed 's/ =$//' <<<"$forms")
  # The options that take a value, between spaces: " -C --directory -w --wait ... ".
  valued=" $(sed -n 's/ =$//p' <<<"$forms" | tr '\n' ' ')"

  # The operands before the word being completed: not options, nor an option's value.
  local operands=() i word ended="" value=""
  for ((i = 2; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    # "--into=FOLDER" comes as three words, "=" in the middle.
    [[ $word == "=" ]] && continue
    if [[ -n $value ]]; then
      value=""
    elif [[ -z $ended && $word == "--" ]]; then
      ended=1
    elif [[ -z $ended && $valued == *" $word "* ]]; then
      value=1
    elif [[ -n $ended || $word != -?* ]]; then
      operands+=("$word")
    fi
  done
  local archive=${operands[0]-}
  # What is typed, as the name it stands for: without the backslashes that quote spaces.
  local name=${cur//\\/}

  case $prev in
    -C | --directory)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return 0
      ;;
    --into)
      [[ -n $archive ]] && _rfa_members "$rfa" "$archive" "$name" folders
      return 0
      ;;
    --like)
      _rfa_archives "$cur"
      return 0
      ;;
    -c | --check)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return 0
      ;;
  esac
  # Any other value (-w SECONDS, -j N, --version-text TEXT) is the user's to type.
  [[ $valued == *" $prev "* ]] && return 0
  if [[ -z $ended && $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return 0
  fi

  case $command in
    help)
      [[ ${#operands[@]} -eq 0 ]] &&
        mapfile -t COMPREPLY < <(compgen -W "$(_rfa_commands "$rfa")" -- "$cur")
      ;;
    info | cleanup | verify | t)
      [[ ${#operands[@]} -eq 0 ]] && _rfa_archives "$cur"
      ;;
    list | l)
      if [[ ${#operands[@]} -eq 0 ]]; then
        _rfa_archives "$cur"
      elif [[ ${#operands[@]} -eq 1 ]]; then
        _rfa_members "$rfa" "$archive" "$name" folders
      fi
      ;;
    extract | x | remove | d | cat | hash)
      if [[ ${#operands[@]} -eq 0 ]]; then
        _rfa_archives "$cur"
      else
        _rfa_members "$rfa" "$archive" "$name"
      fi
      ;;
    sync)
      # The archive, then the directory it follows.
      if [[ ${#operands[@]} -eq 0 ]]; then
        _rfa_archives "$cur"
      elif [[ ${#operands[@]} -eq 1 ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      fi
      ;;
    diff)
      # Two archives or folders, then the names in the first.
      if [[ ${#operands[@]} -lt 2 ]]; then
        _rfa_archives "$cur"
      else
        _rfa_members "$rfa" "$archive" "$name"
      fi
      ;;
    insert | a | create | c)
      # The new archive of create may be any name; its files, and insert's, are on the disk.
      if [[ ${#operands[@]} -eq 0 && $command == @(insert|a) ]]; then
        _rfa_archives "$cur"
      else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      fi
      ;;
  esac
  return 0
}

complete -F _rfa rfa
