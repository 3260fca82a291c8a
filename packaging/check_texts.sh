#!/bin/sh
# The package's texts as Windows shows them: LIESMICH.txt in UTF-8 with a
# byte order mark (Notepad then shows its umlauts right) and CR LF line
# ends; the legal notice in Windows-1252 with CR LF, as the Info dialog
# reads it (no byte order mark, no UTF-8 sequences).
#   check_texts.sh LIESMICH.txt "Rechtliche Hinweise.txt"
set -eu
readme=$1
notice=$2
fail() { echo "check_texts: $*" >&2; exit 1; }

[ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' \n')" = efbbbf ] || fail "$readme: no UTF-8 byte order mark"
iconv -f UTF-8 -t UTF-8 "$readme" >/dev/null 2>&1 || fail "$readme: not valid UTF-8"
# Every line ends in CR LF: no LF without its CR, and the last line ends too.
[ "$(tr -cd '\n' <"$readme" | wc -c)" -eq "$(grep -c "$(printf '\r')\$" "$readme")" ] || fail "$readme: a line without CR LF"
[ "$(tail -c 2 "$readme" | od -An -tx1 | tr -d ' \n')" = 0d0a ] || fail "$readme: the last line has no CR LF"

[ "$(head -c 3 "$notice" | od -An -tx1 | tr -d ' \n')" != efbbbf ] || fail "$notice: a UTF-8 byte order mark"
if iconv -f UTF-8 -t UTF-8 "$notice" >/dev/null 2>&1 && LC_ALL=C grep -q "$(printf '[\200-\377]')" "$notice"; then
  fail "$notice: UTF-8, not Windows-1252"
fi
[ "$(tr -cd '\n' <"$notice" | wc -c)" -eq "$(grep -c "$(printf '\r')\$" "$notice")" ] || fail "$notice: a line without CR LF"
echo "check_texts: $readme UTF-8 with BOM, CR LF; $notice Windows-1252, CR LF"
