#!/usr/bin/env bash
# A TLS server on 127.0.0.1 with a self-signed certificate for localhost, for the tests of the
# HTTP clients (a ctest fixture: the Windows build's tests under Wine reach it too).
#   tests/support/tls_server.sh start DIR   # DIR/port holds its port once it listens
#   tests/support/tls_server.sh stop DIR
set -euo pipefail

action=${1:?usage: tls_server.sh start|stop DIR}
dir=${2:?usage: tls_server.sh start|stop DIR}

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

case $action in
start)
  rm -rf "$dir"
  mkdir -p "$dir"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 \
    -keyout "$dir/key.pem" -out "$dir/certificate.pem" 2>/dev/null
  for _ in $(seq 10); do
    port=$((20000 + RANDOM % 40000))
    listening "$port" && continue
    setsid openssl s_server -accept "127.0.0.1:$port" -cert "$dir/certificate.pem" \
      -key "$dir/key.pem" -www -quiet </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 100); do
      if listening "$port"; then
        echo "$port" >"$dir/port"
        exit 0
      fi
      kill -0 "$(<"$dir/pid")" 2>/dev/null || break
      sleep 0.05
    done
    kill "$(<"$dir/pid")" 2>/dev/null || true
  done
  echo "tls_server.sh: openssl s_server did not start" >&2
  exit 1
  ;;
stop)
  [[ -s "$dir/pid" ]] && kill "$(<"$dir/pid")" 2>/dev/null || true
  rm -rf "$dir"
  ;;
*)
  echo "usage: tls_server.sh start|stop DIR" >&2
  exit 2
  ;;
esac
