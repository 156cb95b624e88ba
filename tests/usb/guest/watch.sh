# A station that takes only adapters VX0002 and VX0003; the host plugs VX0001, VX0002 and VX0003
# one after another, each when the station has dealt with the one before.
vexor-flash --watch -v -i /images/sample.bin --match 0403:6001 --serial VX0002 --serial VX0003 \
  --report /tmp/records.jsonl >/tmp/watch.out 2>&1 &
pid=$!
wait_for 30 has_line /tmp/watch.out "watching" || echo "@@error the station never started"
echo "@@plug VX0001"
wait_for 60 has_line /tmp/watch.out "left alone" || echo "@@error VX0001 not refused"
echo "@@plug VX0002"
wait_for 90 lines_at_least /tmp/records.jsonl 1 || echo "@@error no record for VX0002"
echo "@@plug VX0003"
wait_for 90 lines_at_least /tmp/records.jsonl 2 || echo "@@error no record for VX0003"
# The station's own tally (a line of its own with -v when the output is no terminal) catches up
# with the second update before it is asked to end.
wait_for 30 has_line /tmp/watch.out "OK 2 " || echo "@@error the tally never showed 2"
kill -TERM $pid
wait $pid
echo "@@status watch $?"
emit watch /tmp/watch.out
emit records /tmp/records.jsonl
