# SPDX-License-Identifier: Apache-2.0
# bash completion for donivera: subcommands, each one's options, and the values that have a list.

_donivera() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local subcommands="ngos campaigns campaign donate cancel certificate widget network version help"
  local globals="--prod --sandbox --keys --json --quiet -q --verbose --help -h --version -V"

  case $prev in
  --keys | --from)
    COMPREPLY=($(compgen -f -- "$cur"))
    return
    ;;
  --screenshot)
    COMPREPLY=($(compgen -f -X '!*.png' -- "$cur") $(compgen -d -- "$cur"))
    return
    ;;
  --lang)
    COMPREPLY=($(compgen -W "SPA ENG" -- "$cur"))
    return
    ;;
  --step)
    COMPREPLY=($(compgen -W "1 2" -- "$cur"))
    return
    ;;
  --toolkit)
    COMPREPLY=($(compgen -W "gtk3 gtk4 qt" -- "$cur"))
    return
    ;;
  --api-conf)
    COMPREPLY=($(compgen -W "true false" -- "$cur"))
    return
    ;;
  esac

  # The subcommand is the first word that is no option and no option's value.
  local sub="" i word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word == --keys ]]; then
      ((i++))
    elif [[ $word != -* ]]; then
      sub=$word
      break
    fi
  done

  local options=""
  case $sub in
  "")
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$globals" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$subcommands" -- "$cur"))
    fi
    return
    ;;
  help)
    COMPREPLY=($(compgen -W "$subcommands" -- "$cur"))
    return
    ;;
  ngos | campaigns) options="--offset --limit --all" ;;
  network) options="--watch" ;;
  donate) options="--campaign --amount --currency --order" ;;
  certificate)
    options="--from --donation --name --lastname --email --document-number --direction-type
      --direction-name --direction-number --stairs --floor --door --phone --postal-code --city
      --province --country --company-name"
    ;;
  widget)
    options="--step --amount --currency --lang --order --name --surname --address --mail
      --donor-id --api-conf --screenshot --headless --timeout --toolkit"
    ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options $globals" -- "$cur"))
  fi
}

complete -o default -F _donivera donivera
