#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Messages as real mail programs send them, each with one section file attached: mutt, s-nail
# and mailutils' mail, each handing its message to a "sendmail" that writes it to a file.
#
#   make_program_mail.sh ENCODER OUT_DIR
#
# Writes OUT_DIR/mutt.eml, s-nail.eml and mailutils.eml: the three sections of NOTES.BIN (700
# random bytes, -s 5), one a message, each attached as the program types a file of that name
# and text (mutt and s-nail: text/plain; mailutils: application/octet-stream in base64).
# Exits 77 when a program is missing (Debian: mutt, s-nail, mailutils). The committed
# tests/mail/fixtures/*.eml were made by it.
set -euo pipefail

[[ $# -eq 2 ]] || { echo "usage: $0 ENCODER OUT_DIR" >&2; exit 2; }
encoder=$1
out=$(mkdir -p "$2" && cd "$2" && pwd)
for program in mutt s-nail mail.mailutils; do
    command -v "$program" > /dev/null || { echo "missing $program" >&2; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/kq-program-mail.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 700 /dev/urandom > notes.bin
"$encoder" --short-names -s 5 notes.bin > /dev/null
for name in mutt s-nail mailutils; do
    printf '#!/bin/sh\ncat > "%s/%s.eml"\n' "$out" "$name" > "send-$name"
    chmod +x "send-$name"
done
echo "The section is attached." > body.txt
export HOME=$work  # no user's settings
mutt -n -F /dev/null -e "set sendmail=\"$work/send-mutt\"" -e 'set from="alice@example.org"' -e 'set use_from=yes' \
    -e 'set record=""' -s "notes (1/3)" -a NOTES.KQ1 -- bob@example.net < body.txt
s-nail -n -S "mta=$work/send-s-nail" -S from=alice@example.org -s "notes (2/3)" -a NOTES.KQ2 bob@example.net < body.txt
mail.mailutils -E "set sendmail=sendmail:$work/send-mailutils" -a "From: alice@example.org" -s "notes (3/3)" \
    -A NOTES.KQ3 bob@example.net < body.txt
chmod 644 "$out"/*.eml
