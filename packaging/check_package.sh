#!/usr/bin/env bash
# Installs the Debian package into a copy of a clean Debian 12 root (a debootstrap tree
# or its tar file), starts `solvanta FILE` there under Xvfb and saves a screenshot of the
# window. Fails when the package does not install, the program does not show its window,
# or it reports a missing icon. Needs root (chroot, bind mounts) and the Debian archive.
#   packaging/check_package.sh PACKAGE.deb DEBIAN_ROOT_OR_TAR FITS_FILE SCREENSHOT.png
set -euo pipefail
deb=$(realpath "$1"); base=$2; fits=$(realpath "$3"); shot=$(realpath -m "$4")

root=$(mktemp -d /tmp/solvanta-package-root-XXXXXX)
cleanup() {
  for d in dev/pts dev sys proc; do umount "$root/$d" 2>/dev/null || umount -l "$root/$d" 2>/dev/null || true; done
  # Never into a folder that is still mounted from the host.
  if ! mount | grep -q " $root/"; then rm -rf --one-file-system "$root"; fi
}
trap cleanup EXIT
if [ -d "$base" ]; then cp -a "$base/." "$root/"; else tar -xf "$base" -C "$root"; fi
for d in proc sys dev dev/pts; do mount --bind "/$d" "$root/$d"; done
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/check"
cp "$deb" "$fits" "$root/check/"

in_root() { chroot "$root" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"; }
in_root apt-get update -q
in_root apt-get install -y -q --no-install-recommends "/check/$(basename "$deb")"
# Only for the check: a virtual display, a window lister and a screenshot tool.
in_root apt-get install -y -q --no-install-recommends xvfb xauth x11-utils imagemagick

cat > "$root/check/run.sh" <<'RUN'
#!/bin/sh
# Starts the program on the file, waits for its window, lets it draw, takes the screen.
solvanta "$1" > /check/solvanta.log 2>&1 &
pid=$!
for _ in $(seq 1 60); do
  if xwininfo -root -tree | grep -q '"Solvanta '; then break; fi
  sleep 0.5
done
sleep 3
import -window root /check/screen.png
kill $pid
xwininfo -root -tree | grep '"Solvanta ' || true
RUN
chmod +x "$root/check/run.sh"
in_root xvfb-run --auto-servernum --server-args="-screen 0 1600x1000x24" /check/run.sh "/check/$(basename "$fits")" \
  | tee "$root/check/windows.txt"
cp "$root/check/screen.png" "$shot"
echo "--- program output"; cat "$root/check/solvanta.log"
status=0
grep -q '"Solvanta ' "$root/check/windows.txt" || { echo "FAIL: no Solvanta window"; status=1; }
if grep -q "Icon not found" "$root/check/solvanta.log"; then echo "FAIL: missing icons"; status=1; fi
[ $status -eq 0 ] && echo "ok: installed, window shown, every icon found; screenshot in $shot"
exit $status
