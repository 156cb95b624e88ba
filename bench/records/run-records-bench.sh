#!/usr/bin/env bash
# The records benchmark: a fleet's records (bench/records/make-records.py: 100 stations of 16
# slots, a unit every 30 s a slot) loaded with vexor-records into PostgreSQL (a server of the
# benchmark's own, with its default durability, on a Unix socket in a temporary folder) and into
# SQLite, in chunks of equal size: the load rate of each chunk shows how it holds up as the
# tables grow, and the summary's time after each chunk how the summary grows.
#
# usage: run-records-bench.sh VEXOR_RECORDS [PG_RECORDS [SQLITE_RECORDS [CHUNKS]]]
# Prints one table a database (Markdown, for bench/RESULTS.md's records section).
set -euo pipefail
TOOL=$1
PG_COUNT=${2:-10000000}
SQLITE_COUNT=${3:-2000000}
CHUNKS=${4:-10}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../../tools/records/install-missing.sh"
# /usr/bin/time for the loader's CPU time, free (procps) and sqlite3 for the table's heading.
install_missing time procps sqlite3
WORK=$(mktemp -d /tmp/vexor-records-bench-XXXXXX)
PG_BIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_server=()
pg_started=""
cleanup() {
  if [ -n "$pg_started" ]; then
    "${as_server[@]}" "$PG_BIN/pg_ctl" -D "$WORK/pg" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

now() { date +%s.%N; }
# CPU seconds the server's finished backends have used (the postmaster reaps them), or 0.
server_cpu() {
  local pid
  pid=$(head -n 1 "$WORK/pg/postmaster.pid" 2>/dev/null) || { echo 0; return; }
  awk -v hz="$(getconf CLK_TCK)" '{ print ($16 + $17) / hz }' "/proc/$pid/stat"
}
# The loader's backend ends after the loader does: wait until the postmaster has reaped it, so
# that its CPU time is counted.
backends_gone() {
  local pid
  pid=$(head -n 1 "$WORK/pg/postmaster.pid" 2>/dev/null) || return 0
  for _ in $(seq 100); do
    pgrep -P "$pid" -f '\[local\]' >/dev/null || return 0
    sleep 0.1
  done
}
calc() { awk "BEGIN { print $1 }"; }
elapsed() { calc "$2 - $1"; }

# The summary's time: the best of three runs (the first warms the cache).
summary_time() { # db
  local best="" t0 t1 t
  for _ in 1 2 3; do
    t0=$(now)
    "$TOOL" summary --from "$1" --by station >/dev/null
    t1=$(now)
    t=$(elapsed "$t0" "$t1")
    if [ -z "$best" ] || [ "$(calc "$t < $best")" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

bench_one() { # name db count
  local name=$1 db=$2 count=$3 total=0 cputotal=0 loaded=0 i t0 t1 t n s0 s1 cpu
  echo "### $name: $count records in $CHUNKS chunks"
  echo
  echo "| records in the database | chunk: records a second (wall) | records a CPU second (loader + server) | summary --by station (s) |"
  echo "|---:|---:|---:|---:|"
  python3 "$HERE/make-records.py" "$count" "$WORK/records" "$CHUNKS"
  for ((i = 0; i < CHUNKS; i++)); do
    local file
    file=$(printf '%s/records-%02d.jsonl' "$WORK" "$i")
    [ -f "$file" ] || break
    n=$(wc -l <"$file")
    s0=$(server_cpu)
    t0=$(now)
    /usr/bin/time -f "%U %S" -o "$WORK/cpu" "$TOOL" load "$file" --to "$db" >/dev/null
    t1=$(now)
    backends_gone
    s1=$(server_cpu)
    t=$(elapsed "$t0" "$t1")
    cpu=$(awk -v s0="$s0" -v s1="$s1" '{ print $1 + $2 + s1 - s0 }' "$WORK/cpu")
    cputotal=$(calc "$cputotal + $cpu")
    total=$(calc "$total + $t")
    loaded=$((loaded + n))
    printf '| %d | %.0f | %.0f | %.3f |\n' "$loaded" "$(calc "$n / $t")" "$(calc "$n / $cpu")" \
      "$(summary_time "$db")"
  done
  rm -f "$WORK"/records-*.jsonl
  echo
  printf 'All %d records: %.0f a second of wall time (%.0f s), %.0f a CPU second (%.0f s); load average at the end: %s\n\n' \
    "$loaded" "$(calc "$loaded / $total")" "$total" "$(calc "$loaded / $cputotal")" "$cputotal" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
}

# PostgreSQL refuses to run as root: under root the server runs as nobody.
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$WORK"
  as_server=(runuser -u nobody --)
fi
"${as_server[@]}" "$PG_BIN/initdb" -D "$WORK/pg" -U vexor -A trust -E UTF8 --locale=C >/dev/null
"${as_server[@]}" "$PG_BIN/pg_ctl" -D "$WORK/pg" -l "$WORK/pg.log" \
  -o "-k $WORK -c listen_addresses= -c max_wal_size=4GB" -w start >/dev/null
pg_started=1
"$TOOL" summary --from "postgresql:///postgres?host=$WORK&user=vexor" >/dev/null

echo "## vexor-records"
echo
echo "$(nproc) cores, $(free -g | awk '/Mem:/ {print $2}') GB; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)."
echo "PostgreSQL $("$PG_BIN/postgres" --version | awk '{print $3}') with its default durability (fsync, synchronous commit), SQLite $(sqlite3 --version 2>/dev/null | awk '{print $1}') in WAL mode."
echo "Each record is a realistic line of about 770 bytes; vexor-records loads 50,000 a transaction."
echo
bench_one PostgreSQL "postgresql:///postgres?host=$WORK&user=vexor" "$PG_COUNT"
bench_one SQLite "$WORK/records.sqlite" "$SQLITE_COUNT"
