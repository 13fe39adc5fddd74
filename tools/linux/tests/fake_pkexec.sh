#!/bin/sh
# Stands in for pkexec. Each run appends its arguments to $FAKE_PKEXEC_LOG,
# NUL-separated and ended by a line feed, and, when $FAKE_PKEXEC_ENV is set,
# copies the environment exactly as exec handed it over to that file. Then:
#   asking:  while the file $FAKE_PKEXEC_ASKING names does not exist, it waits,
#            as pkexec waits for the password; a signal ends it meanwhile.
#   as root: like pmset run as root it is out of the caller's reach (it ignores
#            SIGTERM, SIGINT and SIGHUP), and says so by creating the file
#            $FAKE_PKEXEC_ROOT_MARK names; it waits for $FAKE_PKEXEC_ROOT_GATE
#            in the same way, and when it is to succeed writes the value asked
#            for (its last argument) to $FAKE_PKEXEC_SETTING.
# It exits with $FAKE_PKEXEC_STATUS_<value>, else $FAKE_PKEXEC_STATUS, else 0;
# or, when $FAKE_PKEXEC_SIGNAL_<value> or $FAKE_PKEXEC_SIGNAL is set, it is
# ended by that signal (after writing the setting: as pmset killed at its end).
printf '%s\0' "$@" >> "${FAKE_PKEXEC_LOG:?}"
printf '\n' >> "$FAKE_PKEXEC_LOG"
if [ -n "${FAKE_PKEXEC_ENV:-}" ]; then
  cat "/proc/$$/environ" > "$FAKE_PKEXEC_ENV"
fi

await() {
  while [ -n "$1" ] && [ ! -e "$1" ]; do sleep 0.02; done
}

await "${FAKE_PKEXEC_ASKING:-}"
trap '' TERM INT HUP
if [ -n "${FAKE_PKEXEC_ROOT_MARK:-}" ]; then : > "$FAKE_PKEXEC_ROOT_MARK"; fi
await "${FAKE_PKEXEC_ROOT_GATE:-}"

for value; do :; done
case "$value" in
  0) status=${FAKE_PKEXEC_STATUS_0:-${FAKE_PKEXEC_STATUS:-0}}
     ending=${FAKE_PKEXEC_SIGNAL_0:-${FAKE_PKEXEC_SIGNAL:-}} ;;
  1) status=${FAKE_PKEXEC_STATUS_1:-${FAKE_PKEXEC_STATUS:-0}}
     ending=${FAKE_PKEXEC_SIGNAL_1:-${FAKE_PKEXEC_SIGNAL:-}} ;;
  *) status=${FAKE_PKEXEC_STATUS:-0}
     ending=${FAKE_PKEXEC_SIGNAL:-} ;;
esac
if [ "$status" = 0 ] && [ -n "${FAKE_PKEXEC_SETTING:-}" ]; then
  printf '%s' "$value" > "$FAKE_PKEXEC_SETTING"
fi
if [ -n "$ending" ]; then
  trap - TERM INT HUP
  kill "-$ending" $$
fi
exit "$status"
