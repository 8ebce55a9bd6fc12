#!/usr/bin/env bash
# The terminal against the stand-ins, as a new user meets it.
#
#   scripts/demo.sh              with a display (DISPLAY or WAYLAND_DISPLAY): starts Corvane
#                                and prints what to type; without one: runs corvane_demo
#                                offscreen (both sessions) and writes docs/images/
#   scripts/demo.sh --autoplay   with a display: corvane_demo plays the user visibly
#   scripts/demo.sh --engine [ARGS]
#                                the copy-trading engine alone (copytrade_demo ARGS:
#                                --verbose, --keep, --sample <adapter>, --order <adapter>
#                                with CTP, KSB2C0, KSB2C, XT, ZDWP or YSWP; CTP to CTP
#                                without them), e.g. --engine --sample KSB2C0 --order XT
#
# Installs the missing packages (scripts/packages.txt) and builds (CORVANE_BUILD_DIR,
# default build). Starts simbrokerd with sim/broker/demo.ini on a free loopback port, a
# private rabbitmq-server and accountsvcd with the user "demo" and a password made for
# this run, and makes a program folder in a temporary folder (links to the programs and
# libraries, a config.ini naming the rabbitmq-server and remembering the user). When
# Corvane closes and standard input is a terminal, it asks whether to start Corvane again
# on the same folder (the services keep running). Every process it started is stopped by
# its id when the demo ends; the temporary folder is removed, unless a step failed (then
# its path is printed).
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
source "$ROOT/scripts/lib/rabbitmq.sh"
source "$ROOT/scripts/lib/run_again.sh"
cd "$ROOT"
BUILD_DIR="${CORVANE_BUILD_DIR:-build}"
BIN="$ROOT/$BUILD_DIR/bin"

if [[ "${1:-}" == "--engine" ]]; then
  shift
  ensure_packages
  configure_and_build "$BUILD_DIR" all -DCMAKE_BUILD_TYPE=RelWithDebInfo
  echo
  exec "$BIN/copytrade_demo" "$@"
fi

autoplay=0
if [[ "${1:-}" == "--autoplay" ]]; then
  autoplay=1
  shift
fi
if (($#)); then
  echo "usage: scripts/demo.sh [--autoplay] | --engine [copytrade_demo arguments]" >&2
  exit 2
fi
display=0
[[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]] && display=1
if ((autoplay && !display)); then
  echo "--autoplay needs a display (DISPLAY or WAYLAND_DISPLAY)" >&2
  exit 2
fi

ensure_packages
configure_and_build "$BUILD_DIR" \
  "Corvane corvane_demo simbrokerd simctl accountsvcd Tradehub Followcore BA_CTP thosttraderapi thostmduserapi" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

WORK="$(mktemp -d)"
chmod 700 "$WORK"
BROKER_PID=""
keep_work=0
cleanup() {
  local code=$?
  set +e
  if [[ -n "$BROKER_PID" ]]; then
    kill -TERM "$BROKER_PID" 2>/dev/null
    wait "$BROKER_PID" 2>/dev/null
  fi
  accountsvc_stop
  rabbitmq_stop
  if ((code != 0 || keep_work)); then
    echo "The demo's folder is kept: $WORK" >&2
  else
    rm -rf "$WORK"
  fi
  exit "$code"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The simulated broker: demo.ini on a free port, its store in the work folder.
mkdir -p "$WORK/sim"
BROKER_PORT="$(free_port)"
sed -e "s/^port = .*/port = $BROKER_PORT/" "$ROOT/sim/broker/demo.ini" > "$WORK/sim/demo.ini"
# It logs to log/ of its working folder.
(cd "$WORK/sim" && exec "$BIN/simbrokerd" "$WORK/sim/demo.ini") > "$WORK/sim/simbrokerd.out" 2>&1 &
BROKER_PID=$!
tries=0
until "$BIN/simctl" --config "$WORK/sim/demo.ini" accounts > /dev/null 2>&1; do
  if ! kill -0 "$BROKER_PID" 2>/dev/null || ((tries++ > 300)); then
    echo "simbrokerd did not start; see $WORK/sim/simbrokerd.out" >&2
    exit 1
  fi
  sleep 0.1
done

# The contracts of the trading day: the first rb contract is traded, the second is the
# contract pair's target.
mapfile -t RB < <("$BIN/simctl" --config "$WORK/sim/demo.ini" instruments rb | awk 'NR > 1 { print $1 }')
if ((${#RB[@]} < 2)); then
  echo "the simulated broker lists fewer than two rb contracts" >&2
  exit 1
fi
INSTRUMENT="${RB[0]}"

# The account service on a private rabbitmq-server; the run's own passwords.
MQ_PORT="$(free_port)"
MQ_USER=corvane
MQ_PASSWORD="$(openssl rand -hex 12)"
DEMO_USER=demo
DEMO_PASSWORD="$(openssl rand -hex 4)"
echo "== starting rabbitmq-server on 127.0.0.1:$MQ_PORT"
rabbitmq_start "$WORK/rabbitmq" "$MQ_PORT" "$MQ_USER" "$MQ_PASSWORD"
mkdir -p "$WORK/accountsvc"
(umask 077
 cat > "$WORK/accountsvc/accountsvcd.ini" <<CONF
[broker]
host = 127.0.0.1
port = $MQ_PORT
user = $MQ_USER
password = $MQ_PASSWORD
queue = accountsvc

[service]
state = $WORK/accountsvc/accountsvc.dat
spool = $WORK/accountsvc/accountsvc.push
ready_file = $WORK/accountsvc/ready

[users]
$DEMO_USER = $DEMO_PASSWORD
CONF
)
accountsvc_start "$WORK/accountsvc" "$WORK/accountsvc/accountsvcd.ini"

# The program folder: links to the programs and libraries, config.ini (GBK, CRLF) with
# the rabbitmq-server and the remembered user.
PROGRAM="$WORK/program"
mkdir -p "$PROGRAM"
for f in Corvane corvane_demo Tradehub.so Followcore.so BA_CTP.so thosttraderapi.so thostmduserapi.so; do
  ln -s "$BIN/$f" "$PROGRAM/$f"
done
(umask 077
 printf '[MQ]\r\nHOST=127.0.0.1\r\nPORT=%s\r\nUSER=%s\r\nPASSWORD=%s\r\n[FUTURES]\r\nINVESTOR_ID=%s\r\n[APP]\r\nADMIN=1\r\n' \
   "$MQ_PORT" "$MQ_USER" "$MQ_PASSWORD" "$DEMO_USER" > "$PROGRAM/config.ini")
export CORVANE_PROGRAM_DIR="$PROGRAM"

run_demo() {  # run_demo [corvane_demo options...]: both sessions
  local phase
  for phase in first second; do
    echo "== corvane_demo: the $phase session"
    if ! "$BIN/corvane_demo" --phase "$phase" --broker "127.0.0.1:$BROKER_PORT" \
        --user "$DEMO_USER" --password "$DEMO_PASSWORD" \
        --instrument "$INSTRUMENT" --pair-target "${RB[1]}" "$@" \
        $([[ $phase == first && -n "${SHOTS:-}" ]] && echo --shots "$SHOTS"); then
      keep_work=1
      return 1
    fi
  done
}

if ((!display)); then
  SHOTS="$WORK/shots"
  QT_QPA_PLATFORM=offscreen run_demo
  mkdir -p "$ROOT/docs/images"
  for shot in "$SHOTS"/*.png; do
    cp "$shot" "$ROOT/docs/images/"
  done
  echo "== the screenshots are in docs/images/"
elif ((autoplay)); then
  run_demo --pace-ms 600
else
  cat <<TEXT

== Corvane starts now. What to type:
   登录:          user $DEMO_USER, password $DEMO_PASSWORD
   1.期货公司:    增加, then name 模拟期货, 接口 CTP, broker 9999,
                  trade and market-data front 127.0.0.1:$BROKER_PORT,
                  AppID simclient, auth code 0000000000000000; 保存(&S)
   2.资金账号:    下单账号 + 000201 (password sim201, server 模拟期货, 登录行情 ticked),
                  样本账号 + 000101 (password sim101, server 模拟期货); 登录选中账号 on each
   合约行情:      type $INSTRUMENT, 订阅; 交易 > 快单手(&O) places an order
   3.跟单交易:    link 000201 to 000101, 开始跟单
   Another terminal's order on the sample account (in a second shell):
     $BIN/simctl --config $WORK/sim/demo.ini insert 000101 $INSTRUMENT buy open <price> 1
   (<price>: at or above the ask that "simctl --config $WORK/sim/demo.ini instruments rb" shows)
   Closing the main window ends the demo and stops the services; from a terminal the
   demo first asks whether to start Corvane again on the same folder (the services keep
   running, so everything saved should be as it was).

TEXT
  run_until_done "$BIN/Corvane"
fi
