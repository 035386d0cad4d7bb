#!/usr/bin/env bash
# The header search of a box of many mails in neomutt, the peer of mllist_bench's "search headers of
# every mail": the same mails (subjects, senders, one line of text) as a Maildir with a warm header
# cache, a limit to a subject no mail has, timed as the whole program run minus the same run limited
# to every mail. Prints min/median/max over the rounds.
#
# Usage: bench/neomutt_search_bench.sh [mails] [rounds]   (default 50000, 5). Needs neomutt and script.
set -euo pipefail
MAILS=${1:-50000}
ROUNDS=${2:-5}
command -v neomutt >/dev/null || { echo "needs neomutt"; exit 1; }
WORK=$(mktemp -d /tmp/tavrel-neomutt-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/md/cur" "$WORK/md/new" "$WORK/md/tmp"
python3 - "$WORK/md/cur" "$MAILS" <<'PY'
import sys
folder, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    with open(f"{folder}/{i}.bench:2,S", "w", encoding="utf-8") as f:
        f.write(f"From: =?UTF-8?B?5bGx55SwIOWkqumDjg==?= <taro{i % 97}@example.co.jp>\n"
                "To: me@example.jp\n"
                f"Subject: 【お知らせ】定例会議の議事録 第{(i * 7919) % n}回\n"
                "Date: Mon, 14 Dec 2026 10:00:00 +0900\nMIME-Version: 1.0\n"
                "Content-Type: text/plain; charset=UTF-8\n\n本日の会議の内容を共有いたします。\n")
PY
printf 'set header_cache="%s/hc"\nset quit=yes\nset wait_key=no\nset mail_check=0\nset beep=no\nset sort=mailbox-order\n' \
  "$WORK" >"$WORK/rc"
# Seconds of one run of neomutt that pushes the keys, then quits.
run() {
  local start end
  start=$(date +%s%N)
  TERM=xterm timeout 300 script -qec "neomutt -n -F '$WORK/rc' -f '$WORK/md' -e 'push \"$1<quit>\"'" /dev/null >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
run '<limit>~A<enter>' >/dev/null # fills the header cache
: >"$WORK/search.ms"
for _ in $(seq "$ROUNDS"); do
  all=$(run '<limit>~A<enter>')
  search=$(run '<limit>~s 存在しない語句<enter>')
  echo "$((search - all)) $search" >>"$WORK/search.ms"
done
echo "neomutt, $MAILS mails in a Maildir, warm header cache, $ROUNDS rounds"
awk '{print $1}' "$WORK/search.ms" | sort -n | awk '{a[NR]=$1} END {printf "search alone    min %d  median %d  max %d ms\n", a[1], a[int((NR + 1) / 2)], a[NR]}'
awk '{print $2}' "$WORK/search.ms" | sort -n | awk '{a[NR]=$1} END {printf "open and search min %d  median %d  max %d ms\n", a[1], a[int((NR + 1) / 2)], a[NR]}'
