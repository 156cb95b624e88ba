#!/usr/bin/env bash
# Builds the USB test guest from installed files: Debian's kernel, the modules of the xHCI host
# and the FTDI serial driver, busybox, and vexor-flash with exactly the shared libraries ldd
# names (no gconv modules: a minimal system, as users' containers and rescue systems are).
#   make-guest.sh VEXOR_FLASH VEXOR_PACK SOURCE_DIR OUT_DIR [VEXOR_STATION]
# OUT_DIR gets vmlinuz, guest.cpio.gz, and images/ (the image files the guest carries, for the
# host's simulators too). With VEXOR_STATION also guest-station.cpio.gz: the same guest with the
# station window besides, on Qt's offscreen platform (the kernel unpacks the two archives one
# after the other), for the tests that need it alone: Qt makes the guest's file system several
# times larger.
set -euo pipefail
FLASH=$1
PACK=$2
SOURCE=$3
OUT=$4
STATION=${5:-}

# The newest kernel whose modules are installed.
KVER=""
for kernel in /boot/vmlinuz-*; do
  version=${kernel#/boot/vmlinuz-}
  [ -d "/lib/modules/$version/kernel" ] || continue
  if [ -z "$KVER" ] || [ "$(printf '%s\n%s\n' "$KVER" "$version" | sort -V | tail -n 1)" = "$version" ]; then
    KVER=$version
  fi
done
if [ -z "$KVER" ]; then
  echo "make-guest.sh: no kernel with its modules in /boot and /lib/modules (./run deps --usb)" >&2
  exit 1
fi
# busybox-static's busybox: the guest has no libraries but vexor-flash's.
BUSYBOX=/bin/busybox

ROOT="$OUT/root"
rm -rf "$ROOT" "$OUT/images"
mkdir -p "$ROOT"/{bin,dev,proc,sys,tmp,modules,images,tests} "$OUT/images"
cp "/boot/vmlinuz-$KVER" "$OUT/vmlinuz"
cp "$BUSYBOX" "$ROOT/bin/busybox"

# The modules, in the order they are loaded.
MODULES=(
  drivers/usb/common/usb-common drivers/usb/core/usbcore drivers/usb/host/xhci-hcd
  drivers/usb/host/xhci-pci drivers/usb/serial/usbserial drivers/usb/serial/ftdi_sio
)
: >"$ROOT/modules/order"
for module in "${MODULES[@]}"; do
  name=$(basename "$module")
  source_file=/lib/modules/$KVER/kernel/$module.ko
  if [ -f "$source_file" ]; then
    cp "$source_file" "$ROOT/modules/$name.ko"
  elif [ -f "$source_file.xz" ]; then
    xz -dc "$source_file.xz" >"$ROOT/modules/$name.ko"
  else
    echo "make-guest.sh: $source_file is missing" >&2
    exit 1
  fi
  echo "$name" >>"$ROOT/modules/order"
done

# The libraries a program loads, at their own paths under ROOT.
copy_libraries() { # ROOT PROGRAM
  local library
  for library in $(ldd "$2" | grep -o '/[^ ]*'); do
    mkdir -p "$1$(dirname "$library")"
    cp -L "$library" "$1$library"
  done
}

# vexor-flash without its debug information, and the libraries it loads.
strip -o "$ROOT/bin/vexor-flash" "$FLASH"
copy_libraries "$ROOT" "$FLASH"
if find "$ROOT" -path '*gconv*' | grep -q .; then
  echo "make-guest.sh: gconv modules ended up in the guest" >&2
  exit 1
fi

# The images: the sample firmware as shipped, and the same with a Cyrillic description.
"$PACK" --payload "$SOURCE/samples/firmware.bin" \
  --description "$(head -n 1 "$SOURCE/samples/description.txt")" -o "$OUT/images/sample.bin" >/dev/null
"$PACK" --payload "$SOURCE/samples/firmware.bin" \
  --description "ВЕКТОР-7(1-65535) прошивка считывателя 02.06.16" -o "$OUT/images/cyrillic.bin" >/dev/null
cp "$OUT/images/"*.bin "$ROOT/images/"

cp "$SOURCE/tests/usb/guest/init" "$ROOT/init"
cp "$SOURCE/tests/usb/guest/"*.sh "$ROOT/tests/"
chmod 755 "$ROOT/init" "$ROOT/bin/"*

archive() { # FOLDER OUTPUT
  (cd "$1" && find . | sort | "$BUSYBOX" cpio -o -H newc 2>/dev/null) | gzip -1 >"$2.new"
  mv "$2.new" "$2"
}
archive "$ROOT" "$OUT/guest.cpio.gz"
echo "guest: kernel $KVER, $(du -k "$OUT/guest.cpio.gz" | cut -f1) KiB initramfs"

if [ -n "$STATION" ]; then
  # vexor-station, its libraries, and Qt's offscreen platform with its own, where Qt looks.
  EXTRA="$OUT/station-root"
  rm -rf "$EXTRA"
  mkdir -p "$EXTRA/bin"
  strip -o "$EXTRA/bin/vexor-station" "$STATION"
  copy_libraries "$EXTRA" "$STATION"
  plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null ||
    echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
  offscreen="$plugins/platforms/libqoffscreen.so"
  mkdir -p "$EXTRA$plugins/platforms"
  cp "$offscreen" "$EXTRA$offscreen"
  copy_libraries "$EXTRA" "$offscreen"
  archive "$EXTRA" "$OUT/station.cpio.gz"
  cat "$OUT/guest.cpio.gz" "$OUT/station.cpio.gz" >"$OUT/guest-station.cpio.gz"
  echo "guest with the station: $(du -k "$OUT/guest-station.cpio.gz" | cut -f1) KiB initramfs"
fi
