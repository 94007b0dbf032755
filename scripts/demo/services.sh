#!/usr/bin/env bash
# The demonstration services: nginx on 127.0.0.1 over HTTPS with a throwaway CA,
# serving the configuration answer, the sample game packages and the images.
#
#   services.sh start [VERSION]   make what is missing and start (or reload) nginx;
#                                 VERSION (default 1.0.0) is the one the answer offers
#   services.sh offer VERSION     build that version's package if needed and offer it
#   services.sh stop              stop nginx
#   services.sh env               print DEMO_HOST and DEMO_CA for the launcher's build
#
# State lives in $DEMO_DIR (default: .cache/demo in the repository); the port is
# $DEMO_PORT (default 18443), fixed because the launcher is built with it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
DEMO_DIR=$(realpath -m "${DEMO_DIR:-$root/.cache/demo}")
DEMO_PORT=${DEMO_PORT:-18443}
host="127.0.0.1:$DEMO_PORT"
base_url="https://$host"
config_path=/quarn/v1/ucenter/api/other/pc-downloader.php

www="$DEMO_DIR/www"
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
nginx_run() { "$nginx_bin" -p "$DEMO_DIR" -e "$DEMO_DIR/logs/error.log" -c "$DEMO_DIR/nginx.conf" "$@"; }
pid="$DEMO_DIR/nginx.pid"

running() { [ -s "$pid" ] && kill -0 "$(cat "$pid" 2>/dev/null)" 2>/dev/null; }

offer() { # VERSION: build its package if missing and write the answer for it
  local version=$1 zip="$www/packages/velmora-demo-$1.zip"
  [ -s "$zip" ] || bash "$here/make-game.sh" "$version" "$www/packages" >/dev/null
  python3 "$here/write-config.py" "$zip" "$version" "$base_url" "$www/config.json"
  echo "offering version $version ($zip)"
}

write_nginx_conf() {
  mkdir -p "$DEMO_DIR/tmp" "$DEMO_DIR/logs"
  cat > "$DEMO_DIR/nginx.conf" <<CONF
worker_processes 1;
daemon on;
pid $pid;
error_log $DEMO_DIR/logs/error.log warn;
$( [ "$(id -u)" -eq 0 ] && echo "user root root;" )
events { worker_connections 256; }
http {
  access_log $DEMO_DIR/logs/access.log;
  client_body_temp_path $DEMO_DIR/tmp/body;
  proxy_temp_path $DEMO_DIR/tmp/proxy;
  fastcgi_temp_path $DEMO_DIR/tmp/fastcgi;
  uwsgi_temp_path $DEMO_DIR/tmp/uwsgi;
  scgi_temp_path $DEMO_DIR/tmp/scgi;
  types { text/html html; image/png png; image/jpeg jpg; application/zip zip; application/json json; }
  server {
    listen 127.0.0.1:$DEMO_PORT ssl;
    server_name 127.0.0.1 localhost;
    ssl_certificate $DEMO_DIR/ca/server.pem;
    ssl_certificate_key $DEMO_DIR/ca/server.key;
    root $www;

    # The configuration service: one answer whatever the app_id.
    location = $config_path {
      default_type application/json;
      charset utf-8;
      add_header Cache-Control no-store;
      alias $www/config.json;
    }
    # The packages, slowed down a little so that the launcher's progress shows.
    location /packages/ {
      limit_rate ${DEMO_RATE:-3m};
    }
    location /images/ {
      alias $root/ui/public/dev-assets/;
    }
  }
}
CONF
}

start() {
  local version=${1:-1.0.0}
  mkdir -p "$www/packages"
  bash "$here/make-ca.sh" "$DEMO_DIR/ca"
  printf '<!doctype html><title>Velmora Demo</title><h1>Velmora Demo community</h1>\n' > "$www/index.html"
  offer "$version"
  write_nginx_conf
  if running; then nginx_run -s reload; else nginx_run; fi
  for _ in $(seq 50); do
    curl -fsS --cacert "$DEMO_DIR/ca/ca.pem" "$base_url$config_path?app_id=30350" -o /dev/null 2>/dev/null && break
    sleep 0.1
  done
  curl -fsS --cacert "$DEMO_DIR/ca/ca.pem" "$base_url$config_path?app_id=30350" -o /dev/null
  echo "configuration service: $base_url$config_path (CA: $DEMO_DIR/ca/ca.pem)"
}

stop() {
  if running; then
    kill "$(cat "$pid")"
    for _ in $(seq 50); do running || break; sleep 0.1; done
  fi
  rm -f "$pid"
}

case "${1:-}" in
  start) start "${2:-}" ;;
  offer) offer "$2" ;;
  stop) stop ;;
  env) echo "DEMO_HOST=$host"; echo "DEMO_CA=$DEMO_DIR/ca/ca.pem" ;;
  *) echo "usage: $0 start [VERSION] | offer VERSION | stop | env" >&2; exit 2 ;;
esac
