# What the guest's tests share. The host acts on "@@" lines: files are sent as hex so that no
# byte is lost to the console.

# Milliseconds since boot.
uptime_ms() {
  local up
  up=$(cut -d ' ' -f 1 /proc/uptime)
  echo $((${up%.*} * 1000 + 10 * $(echo "${up#*.}" | sed 's/^0//')))
}

# Runs the command COND until it succeeds, every 50 ms, for at most SECONDS; its last status.
wait_for() { # SECONDS COND...
  local deadline=$(($(uptime_ms) + $1 * 1000))
  shift
  until "$@"; do
    [ "$(uptime_ms)" -lt "$deadline" ] || return 1
    usleep 50000
  done
}

# The device node of the USB serial adapter with this serial number, when it is bound.
port_of() { # SERIAL
  local tty
  for tty in /sys/bus/usb-serial/devices/ttyUSB*; do
    [ -e "$tty" ] || continue
    if [ "$(cat "$tty/../../serial" 2>/dev/null)" = "$1" ] && [ -c "/dev/${tty##*/}" ]; then
      echo "/dev/${tty##*/}"
      return 0
    fi
  done
  return 1
}

# Waits until the adapter with this serial number is bound; its node on standard output.
wait_port() { # SERIAL
  if ! wait_for 30 port_of "$1" >/dev/null; then
    echo "@@error adapter $1 never bound" >&2
    return 1
  fi
  port_of "$1"
}

has_line() { # FILE TEXT
  grep -q -- "$2" "$1" 2>/dev/null
}

lines_at_least() { # FILE N
  [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ]
}

emit() { # NAME FILE
  echo "@@file $1"
  [ -f "$2" ] && od -An -tx1 -v "$2"
  echo "@@end $1"
}

# Runs vexor-flash with ARGS to its end: "@@status NAME N", then its output as file NAME.
flash() { # NAME ARGS...
  local name=$1
  shift
  vexor-flash "$@" >"/tmp/$name.out" 2>&1
  echo "@@status $name $?"
  emit "$name" "/tmp/$name.out"
}
