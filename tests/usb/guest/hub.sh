# The station's slots bound to two ports of a hub, as the binding step binds them (each slot to
# the place sysfs gives the adapter plugged into its position), then the adapters plugged again
# in the other order, so that each gets the other's ttyUSB number: every record names the slot
# of the place its adapter is in.

# The place in the USB tree of the adapter with this serial number: its USB device's name.
place_of() { # SERIAL
  local tty
  for tty in /sys/bus/usb-serial/devices/ttyUSB*; do
    [ "$(cat "$tty/../../serial" 2>/dev/null)" = "$1" ] || continue
    basename "$(readlink -f "$tty/../..")"
    return 0
  done
  return 1
}

no_ports() {
  ! ls /sys/bus/usb-serial/devices/ttyUSB* >/dev/null 2>&1
}

echo "@@bind VX0001"
first=$(wait_port VX0001) || exit
echo "@@bind VX0002"
second=$(wait_port VX0002) || exit
echo "@@bound $first $second"
place1=$(place_of VX0001)
place2=$(place_of VX0002)
echo "@@places $place1 $place2"
cat >/tmp/line.station <<STATION
title = "Two positions on a hub"
image = "/images/sample.bin"
work_order = "WO-HUB"
records = "/tmp/records.jsonl"
[match]
usb = ["0403:6001"]
[[slot]]
label = "A1"
usb_path = "$place1"
[[slot]]
label = "A2"
usb_path = "$place2"
STATION

echo "@@unplug both"
wait_for 30 no_ports || echo "@@error the adapters never went"
QT_QPA_PLATFORM=offscreen vexor-station --operator Ann /tmp/line.station >/tmp/station.out 2>&1 &
pid=$!
echo "@@plug VX0002"
again2=$(wait_port VX0002) || exit
echo "@@plug VX0001"
again1=$(wait_port VX0001) || exit
echo "@@replugged $again1 $again2"
wait_for 150 lines_at_least /tmp/records.jsonl 2 || echo "@@error the station wrote no two records"
kill -TERM $pid
wait $pid
echo "@@status station $?"
emit station /tmp/station.out
emit records /tmp/records.jsonl
