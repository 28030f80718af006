#!/usr/bin/env bash
# Times whole runs of refresh-icons, each next to the command that marks the ceiling for the
# same work, interleaved in the same run, and reports the ratios of the medians.
#
#  (a) 1,000 marker lines whose profile pages nginx serves on loopback. Floor: a plain socket
#      client (bench/socket_client.cpp) that makes the same 1,000 GETs over one kept-alive
#      connection and only reads the responses; beside it curl, fetching the same URLs over one
#      connection. Also the instructions per marker line, counted by callgrind.
#  (b) a 100 MB CP932 template without marker lines. Ceilings: the same bytes through
#      CP932 -> UTF-16LE -> CP932 in two iconv processes, and cat copying the template to a
#      file. Also the run's peak resident memory against the template's size, and out.txt
#      checked against the template byte for byte.
#
# Everything lives in a temporary directory that is removed on exit; nginx runs as the current
# user with its configuration, logs and pid file there. Usage: bench/run_bench.sh
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
export LC_ALL=C.UTF-8

scripts/install-deps --bench

runs=5 # timed runs of each command; the median is reported
line_count=1000
template_mb=100

work=$(mktemp -d "${TMPDIR:-/tmp}/refresh-bench.XXXXXX")
nginx_pid=
stop_nginx() {
  if [[ -n "$nginx_pid" ]]; then
    kill -TERM "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=
  fi
}
cleanup() {
  stop_nginx
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "run_bench: $*" >&2
  exit 1
}

# --- the program, with its page file inside the temporary directory
# Page name "\u30d9\u30f3\u30c1\u30de\u30fc\u30af" ("benchmark"); the wiki names the file by
# the name's EUC-JP bytes in upper-case hex.
mkdir -p "$work/wiki"
page_file=$work/wiki/$(scripts/page-file-name "$(printf '%b' '\u30d9\u30f3\u30c1\u30de\u30fc\u30af')")
# Its own build tree, beside build/ rather than in it: `cmake --install build` stays the
# deployment's alone.
build=$repo/build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DREFRESH_BUILD_TESTS=OFF \
  -DREFRESH_BUILD_BENCH=OFF -DPAGE_FILE_PATH="$page_file" >/dev/null
cmake --build "$build" --target refresh-icons >/dev/null
socket_client=$work/socket_client
c++ -std=c++20 -O2 -o "$socket_client" bench/socket_client.cpp

# A copy of the program in its own directory, so that each scenario has its own template.
install_program() {
  mkdir -p "$1"
  cp "$build/refresh-icons" "$1/"
}

# --- timing
now_ns() { date +%s%N; }
median() { sort -n | sed -n "$(((runs + 1) / 2))p"; }
# rate QUANTITY NANOSECONDS [UNIT]: quantity per second, in units of UNIT (default 1).
rate() { awk -v q="$1" -v ns="$2" -v u="${3:-1}" 'BEGIN { printf "%.1f", q / u / (ns / 1e9) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# meets VALUE OP LIMIT: "met" or "MISSED".
meets() { awk -v v="$1" -v l="$3" -v op="$2" \
  'BEGIN { ok = (op == ">=") ? v >= l : v <= l; print ok ? "met" : "MISSED" }'; }

# time_side_by_side NAME...: runs each named function once as a warm-up, then `runs` times, the
# functions taking turns; each function's wall times (ns) go to $work/NAME.times.
time_side_by_side() {
  local f i start
  for f in "$@"; do
    "$f"
    : >"$work/$f.times"
  done
  for ((i = 0; i < runs; i++)); do
    for f in "$@"; do
      start=$(now_ns)
      "$f"
      echo $(($(now_ns) - start)) >>"$work/$f.times"
    done
  done
}
median_of() { median <"$work/$1.times"; }
# spread_of NAME: "MIN-MAX ms" of NAME's timed runs.
spread_of() { sort -n "$work/$1.times" | awk 'NR == 1 { lo = $1 } { hi = $1 }
  END { printf "%.0f-%.0f ms", lo / 1e6, hi / 1e6 }'; }

# --- scenario (a): marker lines against nginx
a=$work/a
mkdir -p "$a/pages" "$a/nginx/tmp"
install_program "$a/bin"

# A profile page of a few kilobytes, as a profile host serves it: head, the image element,
# Japanese profile text and some timeline entries with double-quoted attributes.
filler=$(printf '%b' \
  '<li class="tweet" data-item-type="tweet"><p class="tweet-text">' \
  '\u4eca\u65e5\u306f\u3044\u3044\u5929\u6c17\u3067\u3059\u306d\u3002' \
  'Lorem ipsum dolor sit amet, consectetur adipiscing elit.</p>' \
  '<a class="tweet-timestamp" href="/status/1234567890">12:34</a></li>')
timeline=$(for _ in $(seq 16); do printf '%s\n' "$filler"; done)
for ((i = 0; i < line_count; i++)); do
  user=$(printf 'user%04d' "$i")
  printf '%s\n' \
    '<!DOCTYPE html>' \
    '<html lang="ja"><head><meta charset="utf-8">' \
    "<title>$user on Twitter</title></head><body>" \
    '<div class="profile-card">' \
    "<img id=\"profile-image\" src=\"http://a0.twimg.com/twitter_production/profile_images/$((100000 + i))/${user}_bigger.png\" width=\"73\" height=\"73\" alt=\"$user\">" \
    "<h1 class=\"fullname\">$user</h1></div>" \
    '<ol class="timeline">' "$timeline" '</ol></body></html>' >"$a/pages/$user"
done
page_bytes=$(stat -c %s "$a/pages/user0000")

listen_ipv6=
# Both clients resolve twitter.localhost to the loopback addresses themselves; nginx listens
# on ::1 as well when the loopback has it, so that neither depends on the fallback to IPv4.
if grep -q '^00000000000000000000000000000001 .* lo$' /proc/net/if_inet6 2>/dev/null; then
  listen_ipv6=yes
fi

# start_nginx PORT: writes the configuration and starts nginx in the foreground (as a child
# of this script); succeeds once it serves a profile page, fails if it ended instead.
start_nginx() {
  local port=$1 n=$a/nginx user_line=
  # A master process started as root hands its workers to "nobody" unless told otherwise.
  if ((EUID == 0)); then user_line="user $(id -un) $(id -gn);"; fi
  cat >"$n/nginx.conf" <<EOF
$user_line
worker_processes 1;
pid $n/nginx.pid;
error_log $n/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $n/tmp/body;
  proxy_temp_path $n/tmp/proxy;
  fastcgi_temp_path $n/tmp/fastcgi;
  uwsgi_temp_path $n/tmp/uwsgi;
  scgi_temp_path $n/tmp/scgi;
  default_type text/html;
  charset utf-8;
  keepalive_requests 10000;
  keepalive_timeout 60s;
  server {
    listen 127.0.0.1:$port;
    ${listen_ipv6:+listen [::1]:$port;}
    server_name twitter.localhost;
    root $a/pages;
  }
}
EOF
  nginx -p "$n" -c "$n/nginx.conf" -e "$n/error.log" -g 'daemon off;' &
  nginx_pid=$!
  local _
  for _ in $(seq 100); do
    if [[ $(curl -s -o /dev/null -w '%{http_code}' "http://twitter.localhost:$port/user0000" ||
      true) == 200 ]]; then
      return 0
    fi
    if ! kill -0 "$nginx_pid" 2>/dev/null; then
      wait "$nginx_pid" 2>/dev/null || true
      nginx_pid=
      return 1
    fi
    sleep 0.05
  done
  fail "nginx did not serve the profile pages; see $n/error.log"
}

port=
for _ in $(seq 10); do
  candidate=$((20000 + RANDOM % 40000))
  if start_nginx "$candidate"; then
    port=$candidate
    break
  fi
done
[[ -n "$port" ]] || fail "nginx did not start: $(tail -n 3 "$a/nginx/error.log" 2>/dev/null)"

urls=()
for ((i = 0; i < line_count; i++)); do
  urls+=("$(printf 'http://twitter.localhost:%d/user%04d' "$port" "$i")")
done
# shellcheck disable=SC2016 # the marker is literal text
marker='$twitter_icon$'
for url in "${urls[@]}"; do
  printf '[[%s]] %s\r\n' "$url" "$marker"
done >"$a/bin/template.txt"

paths=()
for ((i = 0; i < line_count; i++)); do paths+=("$(printf '/user%04d' "$i")"); done

program_a() { "$a/bin/refresh-icons"; }
socket_a() { "$socket_client" 127.0.0.1 "$port" "twitter.localhost:$port" "${paths[@]}"; }
curl_a() { curl -s "${urls[@]}" >/dev/null; }
time_side_by_side program_a socket_a curl_a

# Instructions of one whole run (start and end included) per marker line.
instructions_per_line=
if command -v valgrind >/dev/null; then
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$a/bin/refresh-icons" \
    2>"$work/callgrind.log"
  instructions_per_line=$(awk -v n="$line_count" '/^summary:/ { printf "%.0f", $2 / n }' \
    "$work/callgrind.out")
fi
stop_nginx

# Every marker replaced, and the first line exactly as the image reference makes it.
expected_first="[[${urls[0]}]] http://a0.twimg.com/twitter_production/profile_images/100000/user0000_bigger.png,nolink,73x73"
[[ $(grep -c ',nolink,73x73'$'\r''$' "$a/bin/out.txt") -eq $line_count ]] ||
  fail "scenario (a): out.txt does not hold $line_count image references"
[[ $(head -n 1 "$a/bin/out.txt") == "$expected_first"$'\r' ]] ||
  fail "scenario (a): unexpected first line: $(head -n 1 "$a/bin/out.txt")"

a_program_ns=$(median_of program_a)
a_socket_ns=$(median_of socket_a)
a_curl_ns=$(median_of curl_a)
a_program_rate=$(rate "$line_count" "$a_program_ns")
a_socket_rate=$(rate "$line_count" "$a_socket_ns")
a_curl_rate=$(rate "$line_count" "$a_curl_ns")
a_ratio=$(ratio "$a_program_rate" "$a_socket_rate")
a_curl_ratio=$(ratio "$a_program_rate" "$a_curl_rate")

# --- scenario (b): a large template without marker lines
b=$work/b
install_program "$b/bin"
tpl=$b/bin/template.txt

# One unit of page text: wiki markup, Japanese prose (kanji, kana, full-width and half-width
# forms) and ASCII, CR LF line ends; doubled to about 1 MB and converted once. The
# conversion of the repeated text is the repetition of the converted unit.
unit_lines=(
  '*\u30e1\u30f3\u30d0\u30fc\u7d39\u4ecb'
  '\u3053\u306e\u30da\u30fc\u30b8\u3067\u306f\u3001\u30b5\u30fc\u30af\u30eb\u306e\u30e1\u30f3\u30d0\u30fc\u3092\u7d39\u4ecb\u3057\u307e\u3059\u3002'
  '|\u540d\u524d|\u62c5\u5f53|\u30b3\u30e1\u30f3\u30c8|h'
  '|\u5c71\u7530\u592a\u90ce|\u30c9\u30e9\u30e0|\u6bce\u9031\u571f\u66dc\u65e5\u306b\u7df4\u7fd2\u3057\u3066\u3044\u307e\u3059\u3002|'
  '|Example User|Guitar|Plays on weekends; contact via the forum.|'
  '-\uff8a\uff9d\uff76\uff78\uff76\uff80\uff76\uff85\u3082\u4f7f\u3048\u307e\u3059\uff08\uff11\uff12\uff13\uff09\u3002'
  ''
  'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.'
  '#comment'
)
printf '%b\r\n' "${unit_lines[@]}" >"$b/unit.utf8"
for _ in $(seq 10); do
  cat "$b/unit.utf8" "$b/unit.utf8" >"$b/unit2.utf8"
  mv "$b/unit2.utf8" "$b/unit.utf8"
done
iconv -f UTF-8 -t CP932 "$b/unit.utf8" >"$b/unit.cp932"
unit_bytes=$(stat -c %s "$b/unit.cp932")
copies=$(((template_mb * 1000000 + unit_bytes - 1) / unit_bytes))
parts=()
for ((i = 0; i < copies; i++)); do parts+=("$b/unit.cp932"); done
cat "${parts[@]}" >"$tpl"
tpl_bytes=$(stat -c %s "$tpl")

b_run=0
program_b() {
  b_run=$((b_run + 1))
  /usr/bin/time -v -o "$work/time.$b_run" "$b/bin/refresh-icons"
}
iconv_b() { iconv -f CP932 -t UTF-16LE "$tpl" | iconv -f UTF-16LE -t CP932 >/dev/null; }
cat_b() { cat "$tpl" >"$b/cat.out"; }
time_side_by_side program_b iconv_b cat_b
rm -f "$b/cat.out"

cmp "$tpl" "$b/bin/out.txt" || fail "scenario (b): out.txt differs from the template"
[[ -s "$page_file" ]] || fail "scenario (b): the page file $page_file was not written"

b_program_ns=$(median_of program_b)
b_iconv_ns=$(median_of iconv_b)
b_cat_ns=$(median_of cat_b)
tpl_mb=$(awk -v b="$tpl_bytes" 'BEGIN { printf "%.1f", b / 1e6 }')
b_program_rate=$(rate "$tpl_bytes" "$b_program_ns" 1e6)
b_iconv_rate=$(rate "$tpl_bytes" "$b_iconv_ns" 1e6)
b_ratio=$(ratio "$b_program_rate" "$b_iconv_rate")
b_cat_rate=$(rate "$tpl_bytes" "$b_cat_ns" 1e6)
b_cat_ratio=$(ratio "$b_program_rate" "$b_cat_rate")
peak_kb=$(cat "$work"/time.* | awk -F': ' '/Maximum resident set size/ { if ($2 > m) m = $2 }
  END { print m }')
peak_mb=$(awk -v k="$peak_kb" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }')
mem_ratio=$(awk -v k="$peak_kb" -v b="$tpl_bytes" 'BEGIN { printf "%.2f", k * 1024 / b }')

# --- scenario (c): peak memory for 300 MB of marker-free template, in one line and in short
#      lines (the same bytes, CR LF every 100 bytes)
c=$work/c
install_program "$c/bin"
c_mb=300
# c_peak LAYOUT: the run's peak resident memory in kB for the layout "one-line" or "short-lines".
c_peak() {
  awk -v n="$((c_mb * 1000000))" -v short="$([[ $1 == short-lines ]] && echo 1 || echo 0)" '
    BEGIN { block = sprintf("%098d", 0); if (short) block = block "\r\n"; else block = block "xx"
            for (i = 0; i < n / 100; i++) printf "%s", block }' >"$c/bin/template.txt"
  /usr/bin/time -v -o "$work/time.c" "$c/bin/refresh-icons"
  cmp -s "$c/bin/template.txt" "$c/bin/out.txt" || [[ $1 == one-line ]] ||
    fail "scenario (c): out.txt differs from the template"
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.c"
}
c_one_kb=$(c_peak one-line)
c_short_kb=$(c_peak short-lines)
rm -f "$c/bin/template.txt" "$c/bin/out.txt"
c_bytes=$((c_mb * 1000000))
c_one_mb=$(awk -v k="$c_one_kb" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }')
c_short_mb=$(awk -v k="$c_short_kb" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }')
c_one_ratio=$(awk -v k="$c_one_kb" -v b="$c_bytes" 'BEGIN { printf "%.2f", k * 1024 / b }')
c_short_ratio=$(awk -v k="$c_short_kb" -v b="$c_bytes" 'BEGIN { printf "%.2f", k * 1024 / b }')

# --- results
# timing NAME NANOSECONDS: the median and the spread of NAME's runs.
timing() { awk -v ns="$2" -v s="$(spread_of "$1")" 'BEGIN { printf "%.0f ms (%s)", ns / 1e6, s }'; }
echo
echo "refresh-icons, whole runs; median of $runs, each next to its ceiling ($(nproc) CPUs)"
printf '%-38s %-24s %-27s %-7s %s\n' scenario refresh-icons ceiling ratio target
printf '%-38s %-24s %-27s %-7s %s\n' \
  "(a) $line_count marker lines, nginx" \
  "$a_program_rate lines/s" "$a_socket_rate lines/s (socket)" "${a_ratio}x" \
  ">= 0.80x $(meets "$a_ratio" '>=' 0.8)" \
  "    $page_bytes-byte pages, median (range)" "$(timing program_a "$a_program_ns")" "$(timing socket_a "$a_socket_ns")" "" "" \
  "    against curl over one connection" "" "$a_curl_rate lines/s (curl)" "${a_curl_ratio}x" "" \
  "    median (range)" "" "$(timing curl_a "$a_curl_ns")" "" "" \
  "    instructions per marker line" "${instructions_per_line:-(no valgrind)}" "" "" "" \
  "(b) $tpl_mb MB template, no markers" \
  "$b_program_rate MB/s" "$b_iconv_rate MB/s (iconv x2)" "${b_ratio}x" \
  ">= 2.00x $(meets "$b_ratio" '>=' 2)" \
  "    median (range)" "$(timing program_b "$b_program_ns")" "$(timing iconv_b "$b_iconv_ns")" "" "" \
  "    against cat to a file" "" "$b_cat_rate MB/s (cat)" "${b_cat_ratio}x" "" \
  "    median (range)" "" "$(timing cat_b "$b_cat_ns")" "" "" \
  "(b) peak resident memory" "$peak_mb MB" "$tpl_mb MB (template)" "${mem_ratio}x" \
  "<= 3.50x $(meets "$mem_ratio" '<=' 3.5)"
printf '%-38s %-24s %-27s %-7s %s\n' \
  "(c) peak memory, $c_mb MB in one line" "$c_one_mb MB" "$c_mb.0 MB (template)" \
  "${c_one_ratio}x" "<= 2.50x $(meets "$c_one_ratio" '<=' 2.5)" \
  "(c) peak memory, $c_mb MB, short lines" "$c_short_mb MB" "$c_mb.0 MB (template)" \
  "${c_short_ratio}x" "<= 2.50x $(meets "$c_short_ratio" '<=' 2.5)"
echo "out.txt of (b) equals the template byte for byte"
