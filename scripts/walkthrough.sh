#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the walk-through of README.md with the built programs and writes what they print into
# README.md, between the marker lines
#     <!-- begin walkthrough:NAME -->
#     <!-- end walkthrough:NAME -->
# so that every excerpt there is the programs' real output.
#
# Usage: scripts/walkthrough.sh [--check] [BUILD_DIR]     (BUILD_DIR: build/release)
#   --check   change nothing; print a diff and exit 1 when README.md differs.
#
# The build is installed (cmake --install) into a scratch directory that stands for "/":
# the programs run from its usr/local, the two users work in its home/alice and home/bob.
# Commands are shown as typed there and run with "/usr/local" and "/home/" moved under the
# scratch directory; the scratch directory is taken out of what they print. Their console is
# a pipe here, so no percentage shows; each excerpt shows the console as a terminal leaves it
# (a CR returns to the start of the line, a backspace goes back one column, later characters
# overwrite earlier ones), which on a terminal overwrites the percentages with the same lines.
set -euo pipefail

check=false
if [[ ${1:-} == --check ]]; then
    check=true
    shift
fi
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
readme=$top/README.md
cmake=${CMAKE:-cmake}

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
"$cmake" --install "$build" --prefix "$root/usr/local" > /dev/null
export PATH="$root/usr/local/bin:$PATH" LC_ALL=C
# Alice's home is the scratch one: her own definitions file is the one in its .config.
export HOME=$root/home/alice XDG_CONFIG_HOME=
mkdir -p "$root/home/alice" "$root/home/bob" "$root/blocks"

# --- the walk-through's own tools (nothing of this is shown) ---

fail() {
    echo "walkthrough.sh: $*" >&2
    exit 2
}

# Deterministic stand-in for a compressed file: n bytes of a Park-Miller generator.
make_file() {
    awk -v n="$1" 'BEGIN { x = 20261222; for (i = 0; i < n; i++) { x = (x * 16807) % 2147483647; printf "%c", int(x / 8388608) % 256 } }' > "$2"
}

# One mail message in mbox form, the section's CR LF turned into LF as a Unix mailbox holds it.
mail_message() {  # file part count minute
    printf 'From alice@example.org Mon Dec  1 09:%02d:00 2025\n' "$4"
    printf 'From: Alice <alice@example.org>\nTo: Bob <bob@example.org>\n'
    printf 'Subject: notes.tar.gz (%s/%s)\n' "$2" "$3"
    printf 'Date: Mon, 1 Dec 2025 09:%02d:00 +0100\n\n' "$4"
    tr -d '\r' < "$1"
    printf '\n\n'
}

# Changes one letter of the 5th data line of a section in a mailbox, as a faulty relay might.
damage_part() {  # mailbox "[n/count]"
    awk -v part="$2" '
        index($0, "BEGIN [") && index($0, part) { at = NR + 6 }
        NR == at { c = substr($0, 10, 1); $0 = substr($0, 1, 9) (c == "A" ? "B" : "A") substr($0, 11) }
        { print }' "$1" > "$1.new"
    mv "$1.new" "$1"
}

# --- excerpts ---

block_file=
cwd=
block() {  # NAME DIRECTORY: start a new excerpt; its commands run in DIRECTORY
    block_file=$root/blocks/$1.raw
    : > "$block_file"
    cwd=$root$2
}

# Shows a command as typed ("$ " and "> " for its further lines) and runs it where the last
# command left off; it must end with the exit status given (0 when none is).
run() {
    local shown=$1 expected=${2:-0} line first=true status=0
    while IFS= read -r line; do
        if $first; then printf '$ %s\n' "$line"; else printf '> %s\n' "$line"; fi
        first=false
    done <<< "$shown" >> "$block_file"
    local real=${shown//\/usr\/local/$root/usr/local}
    real=${real//\/home\//$root/home/}
    cd "$cwd"
    eval "$real" >> "$block_file" 2>&1 || status=$?
    [[ $status == "$expected" ]] || fail "command ended with $status, not $expected: $shown"
    cwd=$PWD
}

# The console as a terminal shows it, trailing blanks dropped, in a fenced block.
render() {
    echo '```console'
    sed "s#$root##g" "$1" | awk '
        {
            split("", cell); col = 0; width = 0; n = length($0)
            for (i = 1; i <= n; i++) {
                c = substr($0, i, 1)
                if (c == "\r") col = 0
                else if (c == "\b") { if (col > 0) col-- }
                else { cell[col++] = c; if (col > width) width = col }
            }
            s = ""
            for (j = 0; j < width; j++) s = s ((j in cell) ? cell[j] : " ")
            sub(/ +$/, "", s)
            print s
        }'
    echo '```'
}

# --- the story ---

alice=/home/alice
bob=/home/bob
make_file 15000 "$root$alice/notes.tar.gz"

block encode "$alice"
run 'kqencode -s 100 notes.tar.gz'
run 'wc -c *'

# The three messages reach Bob in the order 2, 3, 1; his mail program appends each to a mailbox.
for part in 2 3 1; do
    mail_message "$root$alice/NOTES.KQ$part" "$part" 3 $((10 + part))
done > "$root$bob/notes.mbox"

block mailbox "$bob"
run 'head -n 9 notes.mbox'

block decode "$bob"
run 'mkdir rebuilt'
run 'kqdecode -d rebuilt notes.mbox'
run 'mv rebuilt/notes.tar.gz .'
cmp "$root$bob/notes.tar.gz" "$root$alice/notes.tar.gz" || fail "the rebuilt file differs"

# Files under their own names: name lines before each section carry the file's name.
make_file 2000 "$root$alice/Quarterly Report 2025.pdf"
make_file 900 "$root$alice/data.2024.csv"
make_file 700 "$root$alice/data.2025.csv"

block longname "$alice"
run 'mkdir report y2024 y2025'
run 'kqencode -d report "Quarterly Report 2025.pdf" > /dev/null'
run 'head -n 2 report/QUARTERL.KQE'
run 'kqencode -d y2024 data.2024.csv > /dev/null'
run 'kqencode -d y2025 data.2025.csv > /dev/null'

mkdir "$root$bob/inbox"
cp "$root$alice/report/QUARTERL.KQE" "$root$bob/inbox/1.txt"
cp "$root$alice/y2024/DATA.KQE" "$root$bob/inbox/2.txt"
cp "$root$alice/y2025/DATA.KQE" "$root$bob/inbox/3.txt"

block longdecode "$bob"
run 'mkdir seventh'
run 'kqdecode -d seventh inbox/* | grep -e "File name" -e "File:"'
run 'ls seventh'
for name in "Quarterly Report 2025.pdf" data.2024.csv data.2025.csv; do
    cmp "$root$bob/seventh/$name" "$root$alice/$name" || fail "$name differs"
done

# The message with section 2 is lost on the way.
for part in 3 1; do
    mail_message "$root$alice/NOTES.KQ$part" "$part" 3 $((10 + part))
done > "$root$bob/partial.mbox"
mail_message "$root$alice/NOTES.KQ2" 2 3 30 > "$root$bob/part2.eml"

block missing "$bob"
run 'mkdir second'
run 'kqdecode -d second partial.mbox | tail -n 3' 1

block resent "$bob"
run 'kqdecode -d second partial.mbox part2.eml | tail -n 1'

block keep "$bob"
run 'kqdecode -d second part2.eml | tail -n 1' 1

# A script tells by the exit status whether every file came out whole.
block script "$bob"
run 'mkdir fifth'
run 'kqdecode -q -d fifth partial.mbox; echo "exit status $?"'
run 'kqdecode -q -d fifth partial.mbox part2.eml && echo "every file is whole"'

# One letter of section 3 is changed on the way.
cp "$root$bob/notes.mbox" "$root$bob/damaged.mbox"
damage_part "$root$bob/damaged.mbox" "[3/3]"
mail_message "$root$alice/NOTES.KQ3" 3 3 31 > "$root$bob/part3.eml"

block damaged "$bob"
run 'mkdir third'
run 'kqdecode -d third damaged.mbox' 1

block repaired "$bob"
run 'kqdecode -d third damaged.mbox part3.eml | tail -n 1'

# Recovery sections: two of the mailed sections lost, the file rebuilt without asking again.
block spare "$alice"
run 'mkdir spare'
run 'kqencode -s 20 -r 2 -d spare notes.tar.gz > /dev/null'
run 'ls -C spare'
n=0
for name in "$root$alice"/spare/*; do
    n=$((n + 1))
    case ${name##*/} in NOTES.K04 | NOTES.K11) continue ;; esac
    mail_message "$name" "$n" 16 $((20 + n))
done > "$root$bob/spare.mbox"
block rebuilt "$bob"
run 'mkdir whole'
run 'kqdecode -q -d whole spare.mbox; echo "exit status $?"'
cmp "$root$bob/whole/notes.tar.gz" "$root$alice/notes.tar.gz" || fail "the file rebuilt from recovery sections differs"
python3 - "$root$bob/spare.mbox" "$root$bob/fewer.mbox" <<'PY'
import sys
text = open(sys.argv[1], "rb").read().split(b"\nFrom alice@example.org ")
kept = [m for m in text if b"SPARE [NOTES.TAR] [1/2]" not in m]  # the first recovery section lost too
open(sys.argv[2], "wb").write(b"\nFrom alice@example.org ".join(kept))
PY
block fewer "$bob"
run 'mkdir short'
run 'kqdecode -q -d short fewer.mbox' 1

# A mode of one's own, in her own definitions file.
block ownmode "$alice"
run 'mkdir -p ~/.config/kqencode'
run "cat > ~/.config/kqencode/KQENCODE.CFG << 'EOF'
; My modes, read in place of the shared file: default for runs without -c.
default
3 4 64 AZaz09++--

; 8 letters for 5 bytes (+60%): capitals and the digits 2 to 7.
base32
5 8 32 AZ27
EOF"
run 'kqencode --help | grep "file read"'
run 'kqencode -c base32 notes.tar.gz'
run 'kqencode -c Base32 notes.tar.gz' 1

block owndecode "$bob"
cp "$root$alice/NOTES.KQE" "$root$bob/NOTES.KQE"
run 'mkdir fourth'
run 'kqdecode -d fourth NOTES.KQE'

# Mail as mail programs store it, written by Python's email and mailbox modules: part 1 in a
# body that the writer put in quoted-printable (its 78-character header line gets a soft
# break), part 2 as a base64 attachment, part 3 quoted in a reply.
python3 - "$root$alice" "$root$bob/mixed.mbox" <<'PY'
import email.message, email.policy, mailbox, os, sys
sections, out = sys.argv[1], sys.argv[2]
policy = email.policy.default.clone(linesep="\n", max_line_length=76)
def part(n):
    with open(os.path.join(sections, "NOTES.KQ%d" % n), "rb") as f:
        return f.read()
def message(subject, minute):
    msg = email.message.EmailMessage(policy=policy)
    msg.set_unixfrom("From alice@example.org Mon Dec  1 10:%02d:00 2025" % minute)
    msg["From"] = "Alice <alice@example.org>"
    msg["To"] = "Bob <bob@example.org>"
    msg["Subject"] = subject
    return msg
box = mailbox.mbox(out, create=True)
msg = message("notes.tar.gz (1/3)", 1)
msg.set_content("Grüße, Bob! The first part:\n" + part(1).decode().replace("\r\n", "\n"), cte="quoted-printable")
box.add(msg)
msg = message("notes.tar.gz (2/3)", 2)
msg.set_content("The second part is attached.\n")
msg.add_attachment(part(2), maintype="application", subtype="octet-stream", filename="NOTES.KQ2")
box.add(msg)
msg = message("Re: notes.tar.gz (3/3)", 3)
quoted = "".join("> " + line + "\n" for line in part(3).decode().replace("\r\n", "\n").split("\n")[:-1])
msg.set_content("On Monday, Alice wrote:\n" + quoted + "\nGot them all.\n", cte="7bit")
box.add(msg)
box.flush()
PY

block mime "$bob"
run 'grep -e "^Subject" -e "^Content-Transfer-Encoding" -e "^> KQencode" mixed.mbox'
run 'mkdir sixth'
run 'kqdecode -d sixth mixed.mbox | grep -e "Found in" -e "Done" -e "File:"'

# Pipes, sizes and directories.
block pipes "$alice"
run 'mkdir outbox'
run 'cat notes.tar.gz | kqencode -n notes.tar.gz -b 4k -d outbox - > /dev/null'
run 'wc -c outbox/*'
run 'mkdir /home/bob/piped'
run 'kqencode -s 100 -o - notes.tar.gz 2> /dev/null | kqdecode -q -d /home/bob/piped -'
cmp "$root$bob/piped/notes.tar.gz" "$root$alice/notes.tar.gz" || fail "the piped file differs"

# The table of shipped modes: sizes measured on a file of a million bytes.
modes_table() {
    local dir=$root/modes config=$root/usr/local/libexec/kqencode/KQENCODE.CFG
    mkdir "$dir"
    head -c 1000000 /dev/zero > "$dir/sample"
    echo '| mode | bytes → letters | characters | size of the section files |'
    echo '|---|---|---|---|'
    awk '/^[;#]/ || /^$/ { next } { name = $0; getline; print name, $1, $2, $3, $4 }' "$config" |
        while read -r name n k m pairs; do
            (cd "$dir" && XDG_CONFIG_HOME=$dir kqencode -c "$name" sample > /dev/null)  # the shipped file
            local size
            size=$(wc -c < "$dir/SAMPLE.KQE")
            awk -v name="$name" -v n="$n" -v k="$k" -v m="$m" -v pairs="$pairs" -v size="$size" 'BEGIN {
                chars = ""
                for (i = 1; i + 1 <= length(pairs); i += 2) {
                    a = substr(pairs, i, 1); b = substr(pairs, i + 1, 1)
                    if (a == "|") a = "\\|"
                    if (b == "|") b = "\\|"
                    chars = chars (chars == "" ? "" : " ") (a == b ? "`" a "`" : "`" a "`–`" b "`")
                }
                printf "| `%s` | %s → %s | %s (%s) | +%.0f%% |\n", name, n, k, chars, m, (size / 1000000 - 1) * 100
            }'
        done
}
modes_table > "$root/blocks/modes.md"

for raw in "$root"/blocks/*.raw; do
    render "$raw" > "${raw%.raw}.md"
done

# --- README.md: each marked block replaced by its excerpt ---

new=$root/README.md
awk -v blocks="$root/blocks" '
    function fail(text) { print "walkthrough.sh: README.md: " text > "/dev/stderr"; bad = 1; exit 2 }
    match($0, /^<!-- begin walkthrough:[a-z0-9]+ -->$/) {
        name = substr($0, 24, length($0) - 27)
        if (name in seen) fail("block " name " appears twice")
        seen[name] = 1
        print
        file = blocks "/" name ".md"
        if ((getline line < file) <= 0) fail("no excerpt named " name)
        do print line; while ((getline line < file) > 0)
        close(file)
        while ((getline) > 0 && $0 != "<!-- end walkthrough:" name " -->") {}
        if ($0 != "<!-- end walkthrough:" name " -->") fail("block " name " has no end marker")
        print
        next
    }
    { print }
    END {
        if (bad) exit 2
        while (("ls " blocks) | getline f) {
            if (f ~ /\.md$/ && !(substr(f, 1, length(f) - 3) in seen)) fail("no place for the excerpt " f)
        }
    }' "$readme" > "$new"

if cmp -s "$readme" "$new"; then
    echo "README.md matches what the programs print"
    exit 0
fi
if $check; then
    diff -u "$readme" "$new" || true
    echo "README.md differs from what the programs print: run scripts/walkthrough.sh $build" >&2
    exit 1
fi
cp "$new" "$readme"
echo "README.md updated"
