# Sourced by the print benchmarks: starts the stand-in with N demo products in
# $work/srv on PORT (or a free loopback port), waits until it listens and stops
# it when the script ends. Sets $port. Needs $bin and $work.
srv=""
cleanup() { [ -z "$srv" ] || kill "$srv" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

start_server() {  # start_server PRODUCTS SECONDS
    port=${PORT:-$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}
    "$bin/vrnsrv" --port "$port" --data "$work/srv" --demo-products "$1" 2>"$work/srv.log" &
    srv=$!
    for _ in $(seq 1 $(($2 * 10))); do
        grep -q listening "$work/srv.log" && return 0
        kill -0 "$srv" 2>/dev/null || { cat "$work/srv.log" >&2; exit 1; }
        sleep 0.1
    done
    grep -q listening "$work/srv.log" || { echo "$(basename "$0"): the server did not start" >&2; exit 1; }
}
