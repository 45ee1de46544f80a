#!/usr/bin/env bash
# Checks the Debian package without installing it: builds it, shows its control information, extracts it
# into a temporary directory, starts the extracted program on a port the system picks (named by its banner)
# against a temporary data directory and asks it for the page and an API route.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "check_package: $*" >&2
  exit 1
}

deb=$(scripts/package.sh | tail -n 1)
[[ -f $deb ]] || fail "no package built"
echo "== dpkg-deb --info ${deb##*/}"
dpkg-deb --info "$deb"

tmp=$(mktemp -d)
pid=
cleanup() {
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

version=$(dpkg-deb --field "$deb" Version)
depends=$(dpkg-deb --field "$deb" Depends)
[[ ${deb##*/} == "grade_${version}_$(dpkg --print-architecture).deb" ]] || fail "unexpected file name ${deb##*/}"
# Computed from the linked libraries, plus the two named by hand.
names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
for dep in libc6 libstdc++6 libsqlite3-0 libssl3 libcurl4 adduser; do
  grep -qxF "$dep" <<<"$names" || fail "Depends lacks $dep: $depends"
done

dpkg-deb --control "$deb" "$tmp/control"
grep -qx /etc/default/grade "$tmp/control/conffiles" || fail "/etc/default/grade is not a conffile"
dpkg-deb -x "$deb" "$tmp/root"
for file in usr/bin/grade usr/lib/grade/grade usr/lib/grade/sqlite/grade.db usr/lib/grade/conf/locales/zh-cn.yaml \
  usr/lib/grade/html/index.html usr/lib/grade/swagger/index.html lib/systemd/system/grade.service etc/default/grade; do
  [[ -e $tmp/root/$file ]] || fail "the package lacks /$file"
done
[[ -d $tmp/root/usr/lib/grade/runtime/log ]] || fail "the package lacks /usr/lib/grade/runtime/log"
sh -n "$tmp/root/usr/bin/grade" || fail "/usr/bin/grade is not a valid shell script"
# The unit restarts the server after every end but the organiser's exit (status 1) and gives it
# descriptors for 10,000 connections.
unit=$tmp/root/lib/systemd/system/grade.service
grep -qx 'Restart=always' "$unit" || fail "grade.service does not restart after every end"
grep -qx 'RestartPreventExitStatus=1' "$unit" || fail "grade.service restarts after the organiser's exit"
grep -qx 'RestartSec=[1-5]' "$unit" || fail "grade.service waits long (or unset) before a restart"
nofile=$(sed -n 's/^LimitNOFILE=//p' "$unit")
[[ $nofile =~ ^[0-9]+$ ]] && ((nofile >= 20000)) || fail "grade.service LimitNOFILE=${nofile:-unset} is below 20000"

lib=$tmp/root/usr/lib/grade
[[ $("$lib/grade" --version) == "grade $version" ]] || fail "--version does not name $version"

mkdir "$tmp/appdata"
(cd "$lib" && APPDATA="$tmp/appdata" exec ./grade test 0) >"$tmp/stdout" 2>"$tmp/stderr" &
pid=$!

# One request over bash's /dev/tcp; prints the whole answer.
get() {
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n' "$1" "$port" >&3
  timeout 10 cat <&3
  exec 3<&-
}

# The banner, printed once it serves, names the port.
port=
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || fail "the extracted program ended: $(cat "$tmp/stderr" "$tmp/stdout")"
  port=$(sed -n 's/^grade .* is listening on port \([0-9][0-9]*\)$/\1/p' "$tmp/stdout")
  [[ -z $port ]] || break
  sleep 0.1
done
[[ -n $port ]] || fail "the extracted program did not print that it listens: $(cat "$tmp/stderr" "$tmp/stdout")"

page=$(get /html)
[[ $page == "HTTP/1.1 200 "* ]] || fail "GET /html: ${page%%$'\r'*}"
[[ $page == *"\"version\":\"$version\""* ]] || fail "the page data lacks the version $version"
asset=$(cd "$lib/html" && find static -type f -name '*.js' -print -quit)
[[ -n $asset ]] || fail "the package has no page scripts"
answer=$(get "/html/$asset")
[[ $answer == "HTTP/1.1 200 "* ]] || fail "GET /html/$asset: ${answer%%$'\r'*}"
api=$(get '/api/v1/manage/grade/active/getList?page=1&limit=10')
[[ $api == "HTTP/1.1 200 "* ]] || fail "GET active/getList: ${api%%$'\r'*}"
[[ $api == *'"code":0'* ]] || fail "active/getList did not succeed: ${api##*$'\r\n\r\n'}"
[[ -f $tmp/appdata/grade/grade.db ]] || fail "no database in the temporary data directory"
grep -q "grade $version is listening on port $port" "$tmp/stdout" || fail "the banner does not name $version"

kill "$pid"
wait "$pid" 2>/dev/null || true
pid=

# ---- Debian's package checker: its errors (E:) fail the check, its warnings (W:) are shown ----------------
doc=$tmp/root/usr/share/doc/grade
for file in copyright changelog.gz; do
  [[ -f $doc/$file ]] || fail "the package lacks /usr/share/doc/grade/$file"
done
newest=$(zcat "$doc/changelog.gz" | sed -n '1s/^grade (\([^)]*\)).*/\1/p')
[[ $newest == "$version" ]] || fail "the changelog's newest entry is ${newest:-unreadable}, the package is $version"
manual=$(zcat "$tmp/root/usr/share/man/man1/grade.1.gz") || fail "the package lacks a readable manual page"
[[ $manual == *"\"grade $version\""* ]] || fail "the manual page was not made from this build's grade --help"
command -v lintian >/dev/null || GRADE_SETUP_LINT=1 scripts/setup.sh
echo "== lintian ${deb##*/}"
# Status 1 means errors, which the E: lines show; anything above is lintian failing to check at all.
lint_status=0
lint=$(lintian --allow-root --tag-display-limit 0 "$deb" 2>&1) || lint_status=$?
[[ -z $lint ]] || printf '%s\n' "$lint"
((lint_status <= 1)) || fail "lintian could not check the package (status $lint_status)"
! grep -q '^E: ' <<<"$lint" || fail "lintian reports errors"

echo "check_package: ${deb##*/} ($version) extracted, started and answered /html and the API"
