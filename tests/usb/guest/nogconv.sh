# Windows-1251 text on a system without glibc's gconv modules: the image's description, a
# description served to the device, and the device's own lines.
for dir in /usr/lib/*/gconv /usr/lib/gconv /usr/lib64/gconv; do
  [ -e "$dir" ] && echo "@@error gconv modules found: $dir"
done
flash info --info -i /images/cyrillic.bin
port=$(wait_port VX0001) || exit
flash cyrillic -p "$port" -i /images/cyrillic.bin --report /tmp/records.jsonl
emit records /tmp/records.jsonl
port=$(wait_port VX0002) || exit
flash line -p "$port" -i /images/sample.bin --timeout 3
port=$(wait_port VX0003) || exit
# -v: the device's own words for its error come below the outcome line.
flash error -v -p "$port" -i /images/sample.bin
