# The adapter unplugged while the update runs: the host takes it away at "@@unplug".
port=$(wait_port VX0001) || exit
vexor-flash -v -p "$port" -i /images/sample.bin --report /tmp/records.jsonl >/tmp/unplug.out 2>&1 &
pid=$!
# Well into the update: the device asks for its eleventh block (-v shows the requests).
wait_for 60 has_line /tmp/unplug.out "ASK100 010" || echo "@@error the update never started"
echo "@@unplug $(uptime_ms)"
wait $pid
status=$?
echo "@@ended $(uptime_ms)"
echo "@@status unplug $status"
# Whatever the flasher would still write would show up here.
sleep 1
emit unplug /tmp/unplug.out
emit records /tmp/records.jsonl
