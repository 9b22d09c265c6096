#!/usr/bin/env bash
# start DIR: runs a private MariaDB server on a free loopback port with its data in DIR,
#            registers an ODBC data source for it in private odbcinst.ini and odbc.ini files in
#            DIR/odbc (never the system's) and prints the environment the tests read
#            (QELV_TEST_MYSQL_*, QELV_TEST_ODBC_DSN, and ODBCSYSINI and ODBCINI pointing there).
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
  # The MariaDB ODBC driver of Debian's odbc-mariadb.
  driver=$(dpkg-query -L odbc-mariadb 2>/dev/null | grep '/libmaodbc\.so$' | head -n 1 || true)
  if [[ -n $driver ]]; then
    mkdir -p "$dir/odbc"
    cat >"$dir/odbc/odbcinst.ini" <<INI
[QelvMariaDB]
Description=MariaDB Connector/ODBC for the test server
Driver=$driver
Threading=0
INI
    cat >"$dir/odbc/odbc.ini" <<INI
[qelv_test]
Description=The private MariaDB server of the tests
Driver=QelvMariaDB
SERVER=127.0.0.1
PORT=$port
DATABASE=qelv_test
INI
    echo "export ODBCSYSINI=$dir/odbc"
    echo "export ODBCINI=$dir/odbc/odbc.ini"
    echo "export QELV_TEST_ODBC_DSN=qelv_test"
  fi
  ;;
stop)
  if [[ -f $dir/pid ]]; then
    kill "$(cat "$dir/pid")" 2>/dev/null || true
    for _ in $(seq 1 50); do [[ -f $dir/pid ]] || break; sleep 0.2; done
  fi
  rm -rf -- "$dir"
  ;;
esac
