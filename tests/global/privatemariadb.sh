#!/usr/bin/env bash
# A private MariaDB server for the database tests: its own data folder, socket
# and a free loopback port, never the system service or port 3306.
#
#   privatemariadb.sh start <dir> [owner-pid]
#       sets up <dir>, starts the server, creates the account and the three
#       tables; writes the port to <dir>/port and the socket to <dir>/socket.
#       The server stops by itself once the owner (default: the caller) ends.
#   privatemariadb.sh stop <dir>
#       stops that server and removes its data.
set -euo pipefail

readonly kDatabase=kelmarin
readonly kUser=kelmarin
readonly kPassword=tolvexar
# Small buffers and logs: a test server holds a few rows.
readonly kSizeOptions=(--innodb-log-file-size=8M --innodb-buffer-pool-size=32M --skip-log-bin)

fail() {
    echo "privatemariadb: $*" >&2
    exit 1
}

# Whether the process runs and is not a zombie waiting for its reaper.
is_running() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    [[ -n $state && $state != Z* ]]
}

# The pid of the server of this folder, if one runs.
server_pid() {
    local pid
    pid=$(cat "$dir/mysqld.pid" 2>/dev/null) || return 1
    is_running "$pid" || return 1
    # Only a server of this very data folder, never a process that reused the id.
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "--datadir=$dir/data" || return 1
    echo "$pid"
}

stop_server() {
    local pid
    pid=$(server_pid) || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 600); do
        is_running "$pid" || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
}

remove_data() {
    local socket
    socket=$(cat "$dir/socket" 2>/dev/null) || true
    if [[ $socket == /tmp/kbmariadb.* ]]; then
        rm -rf "$(dirname "$socket")"
    fi
    rm -rf "$dir/data" "$dir/tmp" "$dir/port" "$dir/socket" "$dir/mysqld.pid"
}

# Unix sockets take paths of at most 107 bytes; a deep build folder gets one
# under /tmp instead.
socket_path() {
    local socket=$dir/mysqld.sock
    if ((${#socket} > 100)); then
        socket=$(mktemp -d /tmp/kbmariadb.XXXXXX)/mysqld.sock
    fi
    echo "$socket"
}

port_in_use() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Stops the server once its owner has gone, so that an interrupted test run
# leaves no server behind.
watch_owner() {
    local owner=$1 pid=$2
    while is_running "$owner" && is_running "$pid"; do
        sleep 1
    done
    kill -TERM "$pid" 2>/dev/null || true
}

# Starts the server on the given port; 0 when it answers, 2 when the port was
# taken, 1 on any other failure.
try_port() {
    local port=$1 socket=$2 pid
    : >"$dir/error.log"
    mariadbd --no-defaults --user="$(id -un)" \
        --datadir="$dir/data" --tmpdir="$dir/tmp" --socket="$socket" \
        --pid-file="$dir/mysqld.pid" --log-error="$dir/error.log" \
        --bind-address=127.0.0.1 --port="$port" --skip-name-resolve \
        "${kSizeOptions[@]}" \
        --sql-mode=STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION \
        --character-set-server=utf8mb4 </dev/null >>"$dir/error.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 1200); do
        if mariadb-admin --no-defaults --socket="$socket" -uroot ping >/dev/null 2>&1; then
            return 0
        fi
        if ! is_running "$pid"; then
            grep -q "Bind on TCP/IP port" "$dir/error.log" && return 2
            return 1
        fi
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    return 1
}

create_schema() {
    mariadb --no-defaults --socket="$1" -uroot <<SQL
CREATE DATABASE $kDatabase CHARACTER SET utf8mb4;
CREATE USER '$kUser'@'127.0.0.1' IDENTIFIED BY '$kPassword';
CREATE USER '$kUser'@'localhost' IDENTIFIED BY '$kPassword';
GRANT ALL ON $kDatabase.* TO '$kUser'@'127.0.0.1', '$kUser'@'localhost';
USE $kDatabase;
CREATE TABLE batch_info (
    ID INT AUTO_INCREMENT PRIMARY KEY,
    ProductModel VARCHAR(64), Code INT, Name VARCHAR(64), Count INT,
    Hardware_Ver VARCHAR(64), IapVer VARCHAR(64), IapAppVer VARCHAR(64), AppVer VARCHAR(64),
    BeginSN INT, EndSN INT, NextSN INT, CreateDate DATETIME);
CREATE TABLE user_basic_info (
    ID INT AUTO_INCREMENT PRIMARY KEY,
    RealName VARCHAR(64), LoginName VARCHAR(64), Password VARCHAR(64));
CREATE TABLE wminspection_info (
    SN INT PRIMARY KEY,
    ProductModel VARCHAR(64), Name VARCHAR(64),
    ParmIdentificationSummary TEXT, AgingSummary TEXT, SpeedTestSummary TEXT,
    PosAccuracySummary TEXT, DIDO TEXT, AppearanceResult INT,
    ParmIdentification TEXT, Aging TEXT, SpeedAccuracy TEXT, PosAccuracy TEXT,
    CreateDate DATETIME);
SQL
}

start() {
    local owner=${1:-$PPID} socket port pid result=1
    # A server left over from an interrupted run of this folder goes first.
    stop_server
    remove_data
    mkdir -p "$dir/tmp"
    # A temporary folder of its own: bootstraps running side by side clash on
    # their temporary table names in a shared one.
    mariadb-install-db --no-defaults --user="$(id -un)" --datadir="$dir/data" \
        --tmpdir="$dir/tmp" --auth-root-authentication-method=normal --skip-test-db \
        "${kSizeOptions[@]}" \
        >"$dir/install.log" 2>&1 || fail "mariadb-install-db failed: $(tail -n 20 "$dir/install.log")"
    socket=$(socket_path)
    echo "$socket" >"$dir/socket"
    for _ in $(seq 1 30); do
        port=$((20000 + RANDOM % 40000))
        port_in_use "$port" && continue
        result=0
        try_port "$port" "$socket" || result=$?
        [[ $result == 2 ]] || break
    done
    [[ $result == 0 ]] || fail "server did not start: $(tail -n 20 "$dir/error.log")"
    pid=$(server_pid) || fail "server has no pid file"
    watch_owner "$owner" "$pid" </dev/null >/dev/null 2>&1 &
    create_schema "$socket" || { stop_server; fail "creating the tables failed"; }
    echo "$port" >"$dir/port.new"
    mv "$dir/port.new" "$dir/port"
    echo "private MariaDB server on 127.0.0.1:$port"
}

[[ $# -ge 2 ]] || fail "usage: $0 start|stop <dir> [owner-pid]"
command=$1
dir=$(realpath -m "$2")
mkdir -p "$dir"
case $command in
start) start "${3:-}" ;;
stop) stop_server; remove_data ;;
*) fail "unknown command $command" ;;
esac
