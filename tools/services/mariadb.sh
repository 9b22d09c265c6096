#!/usr/bin/env bash
# start DIR: runs a private MariaDB server on a free loopback port with its data in DIR,
#            registers an ODBC data source for it in private odbcinst.ini and odbc.ini files in
#            DIR/odbc (never the system's) and prints the environment the tests read
#            (QELV_TEST_MYSQL_*, QELV_TEST_ODBC_DSN, and ODBCSYSINI and ODBCINI pointing there).
#            A server that exits or does not answer is tried again on another port, a few times;
#            when none starts, the reason from the server's log goes to standard error and the
#            exit status is not 0.
# stop DIR:  stops it and removes DIR.
#
# Ports are picked outside the system's ephemeral range (net.ipv4.ip_local_port_range), where an
# outgoing connection may hold a port that no listener shows. QELV_MARIADB_PORTS, a list of
# ports separated by spaces, replaces the random choice (the tests of this script use it).
# QELV_MARIADB_SCRATCH=1 starts a server for data that is thrown away with it (the tests'): it
# skips the flushes that make a commit outlive a crash of the machine, and keeps every table in
# the system tablespace (a test's database of 58 tables is then made and dropped without files).
set -euo pipefail
cmd=${1:-} dir=${2:-}
if [[ -z $cmd || -z $dir ]]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi

attempts=5
scratch=()
if [[ ${QELV_MARIADB_SCRATCH:-0} == 1 ]]; then
  scratch=(--innodb-flush-log-at-trx-commit=2 --innodb-doublewrite=0 --innodb-flush-method=nosync
    --innodb-file-per-table=0)
fi

# Prints "low high" of the range the server's ports are drawn from: the larger of the two spans
# between 10000 and 65535 that the ephemeral range leaves free.
port_range() {
  local eph_low=32768 eph_high=60999
  if [[ -r /proc/sys/net/ipv4/ip_local_port_range ]]; then
    read -r eph_low eph_high </proc/sys/net/ipv4/ip_local_port_range
  fi
  local below_low=10000 below_high=$((eph_low - 1))
  local above_low=$((eph_high + 1)) above_high=65535
  ((below_low > below_high)) && below_high=0
  ((above_low > above_high)) && above_high=0
  local below=$((below_high > 0 ? below_high - below_low + 1 : 0))
  local above=$((above_high > 0 ? above_high - above_low + 1 : 0))
  if ((below == 0 && above == 0)); then
    echo "mariadb.sh: the ephemeral port range $eph_low-$eph_high leaves no port free above 10000" >&2
    return 1
  fi
  if ((below >= above)); then echo "$below_low $below_high"; else echo "$above_low $above_high"; fi
}

# Prints the candidate ports, one per line: QELV_MARIADB_PORTS, or random ports of port_range
# that nothing listens on.
candidate_ports() {
  if [[ -n ${QELV_MARIADB_PORTS:-} ]]; then
    tr -s ' ' '\n' <<<"$QELV_MARIADB_PORTS" | grep -E '^[0-9]+$' || true
    return
  fi
  local low high p n=0
  read -r low high < <(port_range) || return 1
  for _ in $(seq 1 200); do
    p=$((low + (RANDOM * 32768 + RANDOM) % (high - low + 1)))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      n=$((n + 1))
      ((n < attempts)) || return 0
    fi
  done
}

# The server's own account of why it stopped: the error lines of its log.
server_reason() {
  local log=$1
  if [[ -s $log ]]; then
    grep -E '\[ERROR\]|Aborting' "$log" | tail -n 5 || tail -n 5 "$log"
  else
    echo "(the server wrote no log)"
  fi
}

# Starts mariadbd on port $1; answers 0 once it answers on its own socket and, by TCP on that
# port, reports this data folder; otherwise stops it and answers 1.
try_port() {
  local port=$1 pid
  rm -f "$dir/pid" "$dir/sock"
  : >"$dir/error.log"
  # A temporary folder of its own: a server deletes the "#sql" files in its folder when it
  # starts, which would take a running server's temporary tables from under it.
  mkdir -p "$dir/tmp"
  # Table statistics change only when something gathers them: a plan that holds only after
  # InnoDB happened to recount in the background fails every time, not now and then.
  mariadbd --no-defaults --datadir="$dir/data" --socket="$dir/sock" --port="$port" \
    --tmpdir="$dir/tmp" --bind-address=127.0.0.1 --lower_case_table_names=1 --user="$(id -un)" \
    --pid-file="$dir/pid" --log-error="$dir/error.log" --skip-log-bin \
    --innodb-buffer-pool-size=64M --character-set-server=utf8mb4 \
    --innodb-stats-persistent=ON --innodb-stats-auto-recalc=OFF \
    --collation-server=utf8mb4_general_ci "${scratch[@]}" >/dev/null 2>&1 &
  pid=$!
  # A slow machine may take a while; the loop ends early when the server exits.
  for _ in $(seq 1 300); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" 2>/dev/null || true
      return 1
    fi
    if mariadb-admin --no-defaults --socket="$dir/sock" -uroot ping >/dev/null 2>&1; then
      local seen
      seen=$(mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$port" -uroot -N -B \
        -e 'SELECT @@datadir' 2>/dev/null || true)
      if [[ ${seen%/} == "$(cd "$dir/data" && pwd -P)" ]]; then
        echo "$pid" >"$dir/server.pid"
        return 0
      fi
      echo "mariadb.sh: port $port answers for another server" >>"$dir/error.log"
      break
    fi
    sleep 0.2
  done
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  return 1
}

case $cmd in
start)
  mkdir -p "$dir"
  if ! mariadb-install-db --no-defaults --datadir="$dir/data" --user="$(id -un)" \
    --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1; then
    echo "mariadb.sh: mariadb-install-db failed:" >&2
    tail -n 5 "$dir/install.log" >&2
    exit 1
  fi
  mapfile -t ports < <(candidate_ports)
  if ((${#ports[@]} == 0)); then
    echo "mariadb.sh: no free port to start the server on" >&2
    exit 1
  fi
  port=""
  failures=""
  tries=("${ports[@]:0:$attempts}")
  for i in "${!tries[@]}"; do
    p=${tries[$i]}
    if try_port "$p"; then
      port=$p
      break
    fi
    failures+="  port $p:"$'\n'"$(server_reason "$dir/error.log" | sed 's/^/    /')"$'\n'
    if ((i + 1 < ${#tries[@]})); then
      echo "mariadb.sh: the server did not start on port $p; trying another" >&2
    fi
  done
  if [[ -z $port ]]; then
    echo "mariadb.sh: the MariaDB server of the tests did not start:" >&2
    printf '%s' "$failures" >&2
    exit 1
  fi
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
  if [[ -z $driver ]]; then
    echo "mariadb.sh: the MariaDB ODBC driver (Debian's odbc-mariadb) is not installed: run tools/bootstrap.sh" >&2
    "$0" stop "$dir" >/dev/null 2>&1 || true
    exit 1
  fi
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
  ;;
stop)
  pid=""
  if [[ -f $dir/server.pid ]]; then
    pid=$(cat "$dir/server.pid")
  elif [[ -f $dir/pid ]]; then
    pid=$(cat "$dir/pid")
  fi
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -rf -- "$dir"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
