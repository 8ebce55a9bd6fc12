# Runs a program again on request (scripts/demo.sh: Corvane over the same folder while the
# services keep running).

# ask_yes PROMPT: asks on the terminal; true for "y" or "yes" (any case). Enter, the end
# of input and Ctrl-C are a no (the caller's own Ctrl-C handling is kept otherwise).
ask_yes() {
  local answer="" saved status=0
  saved="$(trap -p INT)"
  # The question is read in a subshell, which Ctrl-C ends; this shell goes on.
  trap ':' INT
  answer="$(read -r -p "$1" reply && printf '%s' "$reply")" || status=$?
  if [[ -n "$saved" ]]; then eval "$saved"; else trap - INT; fi
  ((status == 0)) || echo >&2  # a Ctrl-C or the end of input left the line open
  [[ "${answer,,}" == y || "${answer,,}" == yes ]]
}

# run_until_done COMMAND [ARGS...]: runs the command. When it ends well and standard input
# is a terminal, asks whether to run it again; without a terminal it runs once. Returns
# the command's exit status when it fails (nothing is asked then), else 0.
run_until_done() {
  local name
  name="$(basename "$1")"
  while :; do
    "$@" || return
    [[ -t 0 ]] || return 0
    ask_yes "== $name closed. Start $name again on the same folder (the services keep running)? [y/N] " ||
      return 0
  done
}
