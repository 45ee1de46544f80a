#!/bin/sh
# grade reads conf/, html/, sqlite/ and .env from its working directory and writes runtime/log/ there.
# /usr/lib/grade is not writable for a user, so a user's runs work in a directory of their own that links
# the installed files; .env there holds that user's settings. The service does not come this way.
set -e
lib=/usr/lib/grade
case "$1" in
  --help | -h | --version) exec "$lib/grade" "$@" ;;
esac
work="${XDG_STATE_HOME:-$HOME/.local/state}/grade"
mkdir -p "$work/runtime/log"
for name in conf html sqlite swagger; do
  ln -sfn "$lib/$name" "$work/$name"
done
cd "$work"
exec "$lib/grade" "$@"
