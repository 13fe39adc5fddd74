#!/bin/sh
# Stands in for pkexec: records its arguments, NUL-separated, in
# $FAKE_PKEXEC_LOG, then exits with $FAKE_PKEXEC_STATUS or, when
# $FAKE_PKEXEC_SIGNAL is set, is ended by that signal.
printf '%s\0' "$@" > "${FAKE_PKEXEC_LOG:?}"
if [ -n "${FAKE_PKEXEC_SIGNAL:-}" ]; then
  kill "-$FAKE_PKEXEC_SIGNAL" $$
fi
exit "${FAKE_PKEXEC_STATUS:-0}"
