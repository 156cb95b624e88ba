# A whole update over the adapter with serial VX0001, with a record.
port=$(wait_port VX0001) || exit
echo "@@port $port"
flash update -p "$port" -i /images/sample.bin -q --report /tmp/records.jsonl
emit records /tmp/records.jsonl
