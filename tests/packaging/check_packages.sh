#!/usr/bin/env bash
# Builds the two Debian packages from an existing build with cpack, into a temporary folder, and
# checks what they hold and declare; then runs the packaged service and the application's code
# from the unpacked packages.
#   check_packages.sh BUILD_DIR PROBE VERSION SOURCE_DIR
set -euo pipefail
build=$1
probe=$2
version=$3
source=$4

work=$(mktemp -d)
server_pid=
strace_pid=
cleanup() {
  if [ -n "$strace_pid" ]; then
    for pid in $(pgrep -P "$strace_pid" || true); do kill "$pid" 2>/dev/null || true; done
  fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { # description, then the command
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}

# --- build the packages from this build ----------------------------------------------------
# With Ninja, cpack installs what is built and builds nothing itself.
(cd "$build" && cpack -B "$work/out" > "$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
dms=$work/out/dms_${version}_amd64.deb
srv=$work/out/dms-server_${version}_amd64.deb
for deb in "$dms" "$srv"; do
  [ -f "$deb" ] || { ls -l "$work/out"; echo "FAIL: no $(basename "$deb")"; exit 1; }
done

# --- what the packages hold: every file with its mode and owner ------------------------------
listing() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort; }
expected_dms() {
  echo "-rwxr-xr-x root/root ./usr/bin/dms"
  echo "-rw-r--r-- root/root ./etc/dms/release.env"
  echo "-rw-r--r-- root/root ./usr/share/applications/dms.desktop"
  echo "-rw-r--r-- root/root ./usr/share/doc/dms/changelog.gz"
  echo "-rw-r--r-- root/root ./usr/share/doc/dms/copyright"
  echo "-rw-r--r-- root/root ./usr/share/man/man1/dms.1.gz"
  echo "-rw-r--r-- root/root ./usr/share/dms/assets/constants_network/release.env"
  (cd "$source/assets" && find . -type f | sed 's|^\./|-rw-r--r-- root/root ./usr/share/dms/assets/|')
  for size in 16 24 32 48 64 128 256; do
    echo "-rw-r--r-- root/root ./usr/share/icons/hicolor/${size}x${size}/apps/dms.png"
  done
}
expected_server() {
  echo "-rwxr-xr-x root/root ./usr/bin/dms-server"
  echo "-rw-r--r-- root/root ./etc/dms-server/dms-server.conf"
  echo "-rw-r--r-- root/root ./lib/systemd/system/dms-server.service"
  echo "-rw-r--r-- root/root ./usr/share/doc/dms-server/changelog.gz"
  echo "-rw-r--r-- root/root ./usr/share/doc/dms-server/copyright"
  echo "-rw-r--r-- root/root ./usr/share/man/man1/dms-server.1.gz"
}
check "dms holds exactly its files, with their modes" \
  diff <(expected_dms | sort) <(listing "$dms")
check "dms-server holds exactly its files, with their modes" \
  diff <(expected_server | sort) <(listing "$srv")

# --- what they declare --------------------------------------------------------------------
field() { dpkg-deb -f "$1" "$2"; }
depends_on() { # deb, package name: a Depends entry naming it
  field "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$2"
}
for deb in "$dms" "$srv"; do
  name=$(basename "$deb" | cut -d_ -f1)
  check "$name: name, version and architecture" \
    test "$(field "$deb" Package) $(field "$deb" Version) $(field "$deb" Architecture)" = "$name $version amd64"
  check "$name: maintainer with an address" grep -Eq '^.+ <[^@ ]+@[^@ ]+>$' <<<"$(field "$deb" Maintainer)"
  check "$name: a synopsis and a longer description" test "$(field "$deb" Description | wc -l)" -ge 3
  check "$name: Qt and the C++ library computed by dpkg-shlibdeps" \
    bash -c "$(declare -f field depends_on); depends_on '$deb' libqt6core6 && depends_on '$deb' libstdc++6 && depends_on '$deb' libc6"
done
check "dms: depends on the widget and chart libraries" \
  bash -c "$(declare -f field depends_on); depends_on '$dms' libqt6widgets6 && depends_on '$dms' libqt6charts6 && depends_on '$dms' libxlsxwriter4"
check "dms-server: depends on libsodium, the SQLite driver and adduser" \
  bash -c "$(declare -f field depends_on); depends_on '$srv' libsodium23 && depends_on '$srv' libqt6sql6-sqlite && depends_on '$srv' adduser"
check "dms-server: suggests the PostgreSQL driver" grep -q libqt6sql6-psql <<<"$(field "$srv" Suggests)"

control() { rm -rf "$work/control"; dpkg-deb -e "$1" "$work/control"; }
control "$dms"
check "dms: /etc/dms/release.env is a configuration file" diff <(echo /etc/dms/release.env) "$work/control/conffiles"
control "$srv"
check "dms-server: its settings are a configuration file" \
  diff <(echo /etc/dms-server/dms-server.conf) "$work/control/conffiles"
for script in postinst prerm postrm; do
  check "dms-server: $script is an executable shell script" \
    bash -c "[ \"\$(stat -c %a '$work/control/$script')\" = 755 ] && sh -n '$work/control/$script'"
done
# What the maintainer scripts must do, and only when they may: starting needs a running systemd,
# the data goes only on purge.
check "postinst creates the system user and its 0700 data folder" \
  grep -q 'adduser --system --group .*dms-server' "$work/control/postinst"
check "postinst creates the data folder 0700" \
  grep -q 'install -d -o dms-server -g dms-server -m 0700 /var/lib/dms-server' "$work/control/postinst"
check "postinst starts the service only under systemd" \
  awk '/deb-systemd-invoke (start|restart)/ && !guard { exit 1 } /\[ -d \/run\/systemd\/system \]/ { guard = 1 }' \
  "$work/control/postinst"
check "postrm removes the data only on purge" \
  awk '/if \[ "\$1" = purge \]/ { purge = 1 } /rm -rf \/var\/lib\/dms-server/ { found = 1; if (!purge) exit 1 } END { exit !found }' \
  "$work/control/postrm"

# --- lint ---------------------------------------------------------------------------------
check "lintian reports no errors" lintian --fail-on error "$dms" "$srv"

# --- unpack both ---------------------------------------------------------------------------
root=$work/root
dpkg-deb -x "$dms" "$root"
dpkg-deb -x "$srv" "$root"

check "the administrator's copy starts as the packaged settings" \
  cmp "$root/etc/dms/release.env" "$root/usr/share/dms/assets/constants_network/release.env"
for program in dms dms-server; do
  check "$program: the copyright file names the project's licence" \
    grep -qx 'Comment: SPDX-License-Identifier: GPL-3.0-or-later' "$root/usr/share/doc/$program/copyright"
  check "$program: every shared library is found" bash -c "! ldd '$root/usr/bin/$program' | grep -q 'not found'"
done

desktop=$root/usr/share/applications/dms.desktop
check "desktop entry validates" desktop-file-validate "$desktop"
check "desktop entry: name, categories, command and icon" bash -c "
  grep -qx 'Name=Donor Management System' '$desktop' && grep -Eq '^Comment=.+' '$desktop' &&
  grep -Eq '^Categories=(.*;)?Office;(.*;)?Finance;' '$desktop' && grep -qx 'Exec=dms' '$desktop' &&
  grep -qx 'Icon=dms' '$desktop'"
for size in 16 24 32 48 64 128 256; do
  check "icon ${size}x${size} is a ${size} x ${size} PNG" \
    grep -q "PNG image data, $size x $size," <<<"$(file "$root/usr/share/icons/hicolor/${size}x${size}/apps/dms.png")"
done

# The unit as installed, but with the command in the unpacked tree (verify wants it to exist).
unit=$root/lib/systemd/system/dms-server.service
mkdir -p "$work/unit"
sed "s|/usr/bin/dms-server|$root/usr/bin/dms-server|" "$unit" > "$work/unit/dms-server.service"
check "systemd-analyze verify accepts the unit without a remark" bash -c "
  out=\$(MANPATH='$root/usr/share/man' systemd-analyze verify '$work/unit/dms-server.service' 2>&1) && [ -z \"\$out\" ] || { echo \"\$out\"; false; }"
check "systemd-analyze rates the unit's exposure at most 2.0 (its scale: 20)" \
  bash -c "systemd-analyze security --offline=true --threshold=20 '$work/unit/dms-server.service' >/dev/null"
check "the unit runs serve as its own user with its settings file" bash -c "
  grep -qx 'User=dms-server' '$unit' && grep -qx 'StateDirectory=dms-server' '$unit' &&
  grep -qx 'StateDirectoryMode=0700' '$unit' &&
  grep -qx 'EnvironmentFile=-/etc/dms-server/dms-server.conf' '$unit' &&
  grep -q '^ExecStart=/usr/bin/dms-server serve ' '$unit'"
for key in NoNewPrivileges=yes ProtectSystem=strict PrivateTmp=yes ProtectHome=yes \
           'RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX'; do
  check "the unit sets $key" grep -qx "$key" "$unit"
done
conf=$root/etc/dms-server/dms-server.conf
check "the settings listen on loopback and keep the database in /var/lib/dms-server" bash -c "
  grep -qx 'DMS_SERVER_LISTEN=127.0.0.1:8787' '$conf' &&
  grep -qx 'DMS_SERVER_DB=sqlite:/var/lib/dms-server/dms.sqlite3' '$conf'"

# The manual page renders cleanly and names every option the program's help names.
man_text=$(LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings -l "$root/usr/share/man/man1/dms-server.1.gz" 2>"$work/man.err")
check "the manual page renders without warnings" bash -c "! [ -s '$work/man.err' ] || { cat '$work/man.err'; false; }"
missing=""
for option in $("$root/usr/bin/dms-server" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -q -- "$option" <<<"$man_text" || missing="$missing $option"
done
check "the manual page names every option of --help${missing:+ (missing:$missing)}" test -z "$missing"

# --- the packaged service answers a sign-in, the application's code finds its files ----------
# Started as the unit starts it: the database from DMS_SERVER_DB, the address from --listen.
env DMS_SERVER_DB="sqlite:$work/dms.sqlite3" "$root/usr/bin/dms-server" serve --listen 127.0.0.1:0 \
  > "$work/serve.out" 2> "$work/serve.err" &
server_pid=$!
url=
for _ in $(seq 1 300); do
  url=$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$work/serve.out" || true)
  [ -n "$url" ] || ! kill -0 "$server_pid" 2>/dev/null && break
  sleep 0.1
done
[ -n "$url" ] || { cat "$work/serve.err"; echo "FAIL: the packaged dms-server did not start"; exit 1; }
check "the service keeps its database where DMS_SERVER_DB says" test -s "$work/dms.sqlite3"

email=office@example.org
password=packaged-secret
check "the packaged dms-server adds a client" bash -c "printf '%s\n' '$password' |
  '$root/usr/bin/dms-server' client add --db 'sqlite:$work/dms.sqlite3' --email '$email' \
    --name 'Helping Hands' --name-af 'Helpende Hande' --telephone '021 555 0100' \
    --postal-address 'PO Box 1' --physical-address '1 Long Street' >/dev/null"

# The administrator points the installed application at this service.
printf '{"apiURL": "%s/api", "uploads": "%s/uploads", "version": "1.0.0"}\n' "$url" "$url" \
  > "$root/etc/dms/release.env"
cp "$probe" "$root/usr/bin/"
check "the application's code runs from the unpacked package and signs in" \
  env QT_QPA_PLATFORM=offscreen DMS_PROBE_SERVER_URL="$url" DMS_PROBE_EMAIL="$email" \
    DMS_PROBE_PASSWORD="$password" "$root/usr/bin/$(basename "$probe")"

# The packaged program itself, under strace: its splash screen shows the packaged logo and then
# reads the administrator's settings.
strace -f -qq -e trace=openat -o "$work/dms.trace" env QT_QPA_PLATFORM=offscreen XDG_STATE_HOME="$work/state" "$root/usr/bin/dms" \
  > "$work/dms.out" 2>&1 &
strace_pid=$!
opened_in_order() {
  awk -v logo="\"$root/usr/share/dms/assets/images/dms_logo.png\"" -v etc="\"$root/etc/dms/release.env\"" '
    index($0, logo) && $0 !~ /= -1/ { shown = 1 }
    shown && index($0, etc) && $0 !~ /= -1/ { found = 1; exit }
    END { exit !found }' "$work/dms.trace"
}
for _ in $(seq 1 600); do
  opened_in_order && break
  kill -0 "$strace_pid" 2>/dev/null || break
  sleep 0.1
done
check "the packaged dms shows the packaged logo, then reads /etc/dms/release.env" opened_in_order
check "the packaged dms keeps its log in the user's state folder" grep -q ' info dms.ui: started' "$work/state/dms/dms.log"
for pid in $(pgrep -P "$strace_pid" || true); do kill "$pid" 2>/dev/null || true; done
wait "$strace_pid" 2>/dev/null || true

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all package checks passed"
