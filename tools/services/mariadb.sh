#!/usr/bin/env bash
# start DIR: runs a private MariaDB server on a free loopback port with its data in DIR and
#            prints the environment the tests read (QELV_TEST_MYSQL_*).
# stop DIR:  stops it and removes DIR.
set -euo pipefail
cmd=$1 dir=$2

free_port() {
  local p
  for _ in $(seq 1 50); do
    p=$((30000 + RANDOM % 20000))
    if ! (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null; then echo $p; return; fi
  done
  return 1
}

case $cmd in
start)
  mkdir -p "$dir"
  port=$(free_port)
  mariadb-install-db --no-defaults --datadir="$dir/data" --user="$(id -un)" \
    --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1
  mariadbd --no-defaults --datadir="$dir/data" --socket="$dir/sock" --port="$port" \
    --bind-address=127.0.0.1 --lower_case_table_names=1 --user="$(id -un)" \
    --pid-file="$dir/pid" --log-error="$dir/error.log" --skip-log-bin \
    --innodb-buffer-pool-size=64M --character-set-server=utf8mb4 \
    --collation-server=utf8mb4_general_ci >/dev/null 2>&1 &
  for _ in $(seq 1 100); do
    if mariadb-admin --no-defaults --socket="$dir/sock" -uroot ping >/dev/null 2>&1; then break; fi
    sleep 0.2
  done
  password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
  mariadb --no-defaults --socket="$dir/sock" -uroot <<SQL
CREATE DATABASE qelv_test;
CREATE USER 'qelv'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER 'qelv'@'localhost' IDENTIFIED BY '$password';
GRANT ALL ON *.* TO 'qelv'@'127.0.0.1';
GRANT ALL ON *.* TO 'qelv'@'localhost';
SQL
  echo "export QELV_TEST_MYSQL_HOST=127.0.0.1"
  echo "export QELV_TEST_MYSQL_PORT=$port"
  echo "export QELV_TEST_MYSQL_USER=qelv"
  echo "export QELV_TEST_MYSQL_PASSWORD=$password"
  echo "export QELV_TEST_MYSQL_DB=qelv_test"
  ;;
stop)
  if [[ -f $dir/pid ]]; then
    kill "$(cat "$dir/pid")" 2>/dev/null || true
    for _ in $(seq 1 50); do [[ -f $dir/pid ]] || break; sleep 0.2; done
  fi
  rm -rf -- "$dir"
  ;;
esac
