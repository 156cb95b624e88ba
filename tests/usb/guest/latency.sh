# The driver's latency timer before, while and after vexor-flash holds the port. The timer is set
# to 7 ms first, so that "after" tells a restored setting from the driver's default.
port=$(wait_port VX0001) || exit
timer=/sys/class/tty/${port#/dev/}/device/latency_timer
echo 7 >"$timer"
echo "@@latency before $(cat "$timer")"
vexor-flash -v -p "$port" -i /images/sample.bin >/tmp/latency.out 2>&1 &
pid=$!
# Well into the update: the device asks for its eleventh block (-v shows the requests).
wait_for 60 has_line /tmp/latency.out "ASK100 010" || echo "@@error the update never started"
echo "@@latency during $(cat "$timer")"
wait $pid
echo "@@status latency $?"
echo "@@latency after $(cat "$timer")"
emit latency /tmp/latency.out
