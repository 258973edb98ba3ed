#!/usr/bin/env bash
# Runs a command inside a small virtual machine that has a real ALSA
# sequencer, for the tests of the ALSA path on machines without /dev/snd.
#
#   tools/alsavm.sh [-t SECONDS] COMMAND [ARG...]
#
# The guest is Debian's own kernel (/boot/vmlinuz-*) under qemu's TCG, with
# an initramfs of busybox and the modules that reach the host over 9p.  The
# host's root is the guest's root, read-only; /tmp, /run, /dev/shm and
# /var/tmp are fresh tmpfs (a caller's folder or project tree below them is
# shared at its own path), and a writable share carries the command's
# output and status back.  Inside, the sequencer modules are loaded
# (snd-seq-dummy, snd-virmidi, snd-seq-midi, snd-aloop), the command runs
# chrooted in the caller's folder with the caller's environment, and its
# output is printed here.  The exit status is the command's; a guest that
# does not boot, or a command that does not end within the time (600 s by
# default), fails with a message and status 125.
set -euo pipefail

limit=600
if [ "${1:-}" = "-t" ]; then limit=$2; shift 2; fi
[ $# -gt 0 ] || { echo "usage: $0 [-t SECONDS] COMMAND [ARG...]" >&2; exit 2; }

fail() { echo "alsavm: $*" >&2; exit 125; }

kernel=$(ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -1) || true
[ -n "$kernel" ] || fail "no kernel in /boot (tools/deps.sh installs linux-image-amd64)"
version=${kernel#/boot/vmlinuz-}
mods=/lib/modules/$version/kernel
command -v qemu-system-x86_64 >/dev/null || fail "no qemu-system-x86_64 (tools/deps.sh installs qemu-system-x86)"
[ -x /bin/busybox ] || fail "no /bin/busybox (tools/deps.sh installs busybox-static)"
command -v aseqdump >/dev/null || fail "no aseqdump (tools/deps.sh installs alsa-utils)"

work=$(mktemp -d /tmp/alsavm.XXXXXX)
qemu_pid=""
cleanup() {
  if [ -n "$qemu_pid" ] && kill -0 "$qemu_pid" 2>/dev/null; then kill "$qemu_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
share=$work/share
mkdir -p "$share" "$work/initrd/bin" "$work/initrd/mod"
chmod 777 "$share"

# What the guest needs to mount the host's root, in the order they load.
for m in virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci \
         9pnet 9pnet_virtio netfs fscache 9p; do
  f=$(find "$mods" -name "$m.ko*" | head -1)
  [ -n "$f" ] || fail "no module $m in $mods"
  cp "$f" "$work/initrd/mod/"
done
cp /bin/busybox "$work/initrd/bin/busybox"

# The caller's environment and the command, for the shell inside.
{
  export -p | grep -v -E '^declare -x (TMUX|TMUX_PANE|OLDPWD|SHLVL|_)='
  # The host's home is read-only in the guest.
  echo 'mkdir -p /tmp/home && export HOME=/tmp/home'
  printf 'cd %q\n' "$PWD"
  printf 'exec'
  printf ' %q' "$@"
  printf '\n'
} > "$share/command"

# The guest's /tmp, /run, /dev/shm and /var/tmp are its own: a caller's
# folder or project tree below one of them (a checkout in /tmp) is shared
# with the guest at the same path, writable, as a share of its own.
extra=()
extra_mounts=""
declare -A shared=()
for dir in "$PWD" "${WREN_SOURCE:-}" "${WREN_BIN:-}"; do
  [ -n "$dir" ] && [ -d "$dir" ] || continue
  dir=$(cd "$dir" && pwd -P)
  case "$dir" in
    /tmp/*|/run/*|/dev/shm/*|/var/tmp/*) ;;
    *) continue ;;
  esac
  inside=""
  for s in "${!shared[@]}"; do
    case "$dir/" in "$s"/*) inside=1 ;; esac
  done
  [ -n "$inside" ] && continue
  tag=tree${#shared[@]}
  shared[$dir]=$tag
  extra+=(-virtfs "local,path=$dir,mount_tag=$tag,security_model=none,multidevs=remap")
  extra_mounts+="mkdir -p \$r$dir && mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 $tag \$r$dir || echo \"alsavm-guest: no share of $dir\"
"
done

cat > "$work/initrd/init" <<EOF
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mkdir -p /proc /sys /dev /root
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci 9pnet 9pnet_virtio netfs fscache 9p; do
  insmod /mod/\$m.ko* || echo "alsavm-guest: module \$m did not load"
done
r=/root
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=262144 hostroot \$r || echo "alsavm-guest: no host root"
mount -t proc proc \$r/proc
mount -t sysfs sys \$r/sys
mount -t devtmpfs dev \$r/dev
mkdir -p \$r/dev/pts \$r/dev/shm
mount -t devpts -o newinstance,ptmxmode=0666 devpts \$r/dev/pts
ln -sf pts/ptmx \$r/dev/ptmx 2>/dev/null
for d in tmp run dev/shm var/tmp; do mount -t tmpfs -o mode=1777 tmpfs \$r/\$d; done
${extra_mounts}mkdir -p \$r$share
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 share \$r$share || echo "alsavm-guest: no share"
echo booted > \$r$share/booted
chroot \$r /usr/bin/env PATH=/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c 'modprobe -a snd-seq-dummy snd-virmidi snd-seq-midi snd-aloop && . $share/command' \
  > \$r$share/output 2>&1 < /dev/null
echo \$? > \$r$share/status
sync
poweroff -f
EOF
chmod 755 "$work/initrd/init"
(cd "$work/initrd" && find . | /bin/busybox cpio -o -H newc 2>/dev/null | gzip -1 > "$work/initrd.gz")

start=$(date +%s)
qemu-system-x86_64 -accel tcg -smp 2 -m 1536 -nographic -no-reboot -nodefaults -serial "file:$work/console" \
  -kernel "$kernel" -initrd "$work/initrd.gz" -append "console=ttyS0 quiet panic=-1" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  -virtfs "local,path=$share,mount_tag=share,security_model=none,multidevs=remap" "${extra[@]}" \
  </dev/null >"$work/qemu.log" 2>&1 &
qemu_pid=$!

# Booted within a minute, or the guest is broken.
while [ ! -e "$share/booted" ]; do
  if ! kill -0 "$qemu_pid" 2>/dev/null || [ $(( $(date +%s) - start )) -gt 60 ]; then
    cat "$work/qemu.log" "$work/console" >&2 2>/dev/null || true
    fail "the guest did not boot"
  fi
  sleep 0.2
done
booted=$(( $(date +%s) - start ))
while kill -0 "$qemu_pid" 2>/dev/null; do
  if [ $(( $(date +%s) - start )) -gt "$limit" ]; then
    cat "$share/output" 2>/dev/null || true
    fail "the command did not end within $limit s"
  fi
  sleep 0.2
done
wait "$qemu_pid" || true
qemu_pid=""
cat "$share/output" 2>/dev/null || true
[ -s "$share/status" ] || { tail -30 "$work/console" >&2; fail "the guest stopped before the command ended"; }
echo "alsavm: booted in ${booted} s, ended in $(( $(date +%s) - start )) s" >&2
exit "$(cat "$share/status")"
