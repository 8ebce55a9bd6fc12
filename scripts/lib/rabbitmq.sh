# A private rabbitmq-server and the stand-in account service for the scripts (demo.sh).
# Source this file, then:
#
#   rabbitmq_start FOLDER PORT USER PASSWORD   # broker on 127.0.0.1:PORT, data in FOLDER
#   accountsvc_start FOLDER CONFIG             # $BIN/accountsvcd (build/bin) with CONFIG
#   ...
#   accountsvc_stop; rabbitmq_stop             # by process id
#
# The broker is Debian's rabbitmq-server run directly (not the /usr/sbin wrapper, which
# switches user and folders), with HOME, data, logs, configuration and the Erlang cookie
# in FOLDER and an epmd of its own on a port next to PORT. It runs as the caller (root in
# CI). rabbitmq_start returns once the broker's port accepts connections; accountsvc_start
# returns once the service has logged in and bound its queue.

RABBITMQ_SERVER=/usr/lib/rabbitmq/bin/rabbitmq-server
RABBITMQ_PID=""
RABBITMQ_EPMD_PID=""
ACCOUNTSVC_PID=""

_rabbitmq_env() {
  local folder="$1" port="$2"
  echo "HOME=$folder/home"
  echo "RABBITMQ_NODENAME=corvane$port@localhost"
  echo "RABBITMQ_NODE_IP_ADDRESS=127.0.0.1"
  echo "RABBITMQ_NODE_PORT=$port"
  echo "RABBITMQ_DIST_PORT=$((port + 1))"
  echo "ERL_EPMD_PORT=$((port + 2))"
  echo "RABBITMQ_MNESIA_BASE=$folder/mnesia"
  echo "RABBITMQ_LOG_BASE=$folder/log"
  echo "RABBITMQ_CONFIG_FILE=$folder/rabbitmq.conf"
  echo "RABBITMQ_ENABLED_PLUGINS_FILE=$folder/enabled_plugins"
  echo "RABBITMQ_CONF_ENV_FILE=$folder/rabbitmq-env.conf"
}

# rabbitmq_start FOLDER PORT USER PASSWORD (PORT+1 and PORT+2 are taken too)
rabbitmq_start() {
  local folder="$1" port="$2" user="$3" password="$4"
  mkdir -p "$folder/home" "$folder/mnesia" "$folder/log"
  chmod 700 "$folder"
  (umask 077
   cat > "$folder/rabbitmq.conf" <<CONF
listeners.tcp.default = 127.0.0.1:$port
loopback_users = none
default_vhost = /
default_user = $user
default_pass = $password
default_permissions.configure = .*
default_permissions.read = .*
default_permissions.write = .*
log.console = false
CONF
   echo "[]." > "$folder/enabled_plugins"
   : > "$folder/rabbitmq-env.conf")
  local -a env
  mapfile -t env < <(_rabbitmq_env "$folder" "$port")
  /usr/bin/epmd -port $((port + 2)) >"$folder/epmd.log" 2>&1 &
  RABBITMQ_EPMD_PID=$!
  env "${env[@]}" setsid "$RABBITMQ_SERVER" >"$folder/server.out" 2>&1 &
  RABBITMQ_PID=$!
  # The listener opens at the end of the boot; the service's login (accountsvc_start)
  # then proves the user works.
  local deadline=$((SECONDS + 150))
  until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
    if ! kill -0 "$RABBITMQ_PID" 2>/dev/null || ((SECONDS > deadline)); then
      echo "rabbitmq-server did not start; see $folder/server.out and $folder/log/" >&2
      rabbitmq_stop
      return 1
    fi
    sleep 0.2
  done
}

rabbitmq_stop() {
  if [[ -n "$RABBITMQ_PID" ]]; then
    kill -TERM "$RABBITMQ_PID" 2>/dev/null
    wait "$RABBITMQ_PID" 2>/dev/null
    kill -KILL -- "-$RABBITMQ_PID" 2>/dev/null  # what its process group left behind
    RABBITMQ_PID=""
  fi
  if [[ -n "$RABBITMQ_EPMD_PID" ]]; then
    kill -TERM "$RABBITMQ_EPMD_PID" 2>/dev/null
    wait "$RABBITMQ_EPMD_PID" 2>/dev/null
    RABBITMQ_EPMD_PID=""
  fi
}

# accountsvc_start FOLDER CONFIG: CONFIG's [service] ready_file must be FOLDER/ready.
accountsvc_start() {
  local folder="$1" config="$2"
  rm -f "$folder/ready"
  # In FOLDER, where its log/ goes; from BIN (the scripts' build/bin by default).
  (cd "$folder" && exec "${BIN:-$ROOT/build/bin}/accountsvcd" --config "$config") \
    >"$folder/accountsvcd.out" 2>&1 &
  ACCOUNTSVC_PID=$!
  local tries=0
  until [[ -e "$folder/ready" ]]; do
    if ! kill -0 "$ACCOUNTSVC_PID" 2>/dev/null || ((tries++ > 600)); then
      echo "accountsvcd did not come up; see $folder/accountsvcd.out" >&2
      accountsvc_stop
      return 1
    fi
    sleep 0.1
  done
}

accountsvc_stop() {
  if [[ -n "$ACCOUNTSVC_PID" ]]; then
    kill -TERM "$ACCOUNTSVC_PID" 2>/dev/null
    wait "$ACCOUNTSVC_PID" 2>/dev/null
    ACCOUNTSVC_PID=""
  fi
}
