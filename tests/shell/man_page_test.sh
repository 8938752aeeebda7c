#!/bin/sh
# man_page_test.sh PAGE: the manual page reads cleanly on an ASCII terminal
# (LANG=C) and in UTF-8: no troff warnings, the program's name in its text,
# and every option of the synopsis.
page=$1
status=0
for lang in C C.UTF-8; do
  warnings=$(LANG=$lang MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "LANG=$lang: $warnings"
    status=1
  fi
  text=$(LANG=$lang MANWIDTH=80 man -l "$page" 2>/dev/null)
  case $text in
    *"towari ()"*) echo "LANG=$lang: the name in the description is empty: towari ()"; status=1 ;;
  esac
  for want in "[--display name]" "[FILE | -]" "-h, --help" "-v, --version" "standard input"; do
    if ! printf '%s\n' "$text" | grep -qF -- "$want"; then
      echo "LANG=$lang: no \"$want\""
      status=1
    fi
  done
  if printf '%s\n' "$text" | grep -q "about 111 columns"; then
    echo "LANG=$lang: the line width is a setting now"
    status=1
  fi
done
exit $status
