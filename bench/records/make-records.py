#!/usr/bin/env python3
"""Writes a fleet's records as JSON Lines, the form vexor-flash --report appends.

usage: make-records.py COUNT FILES_PREFIX CHUNKS

The fleet: 100 stations of 16 slots, a unit every 30 s on each slot (about 190,000 records an
hour, spread over the days COUNT needs), 4 % of first attempts failing for one of a handful of
reasons and tried again. COUNT records in CHUNKS files PREFIX-00.jsonl, PREFIX-01.jsonl, ...,
in time order; the same COUNT gives the same records.
"""
import os
import random
import sys
from datetime import datetime, timedelta, timezone

# The ids as the stations write them.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "records"))
from record_ids import uuid7  # noqa: E402

REASONS = [
    ("timeout", "the device never asked for the image: no line in 30 s"),
    ("timeout", "no line from the device for 60 s after block 41"),
    ("device-error", "device error 11: data integrity violated"),
    ("port-lost", "the port was lost: /dev/ttyUSB3: Input/output error"),
    ("open-failed", "cannot open /dev/ttyUSB7: busy"),
]



def main(argv):
    count, prefix, chunks = int(argv[1]), argv[2], int(argv[3])
    rng = random.Random(count)
    start = datetime(2026, 12, 1, tzinfo=timezone.utc)
    per_chunk = (count + chunks - 1) // chunks
    written = 0
    unit = 0
    tick = 0
    out = None
    retry = []  # units whose first attempt failed: tried again on the next round
    while written < count:
        # One round: every slot of every station starts an attempt within 30 s.
        when = start + timedelta(seconds=30 * tick)
        tick += 1
        day_retry, retry = retry, []
        for slot_index in range(1600):
            if written >= count:
                break
            if written % per_chunk == 0:
                if out:
                    out.close()
                out = open(f"{prefix}-{written // per_chunk:02d}.jsonl", "w")
            station, slot = divmod(slot_index, 16)
            if day_retry:
                serial = day_retry.pop()
            else:
                unit += 1
                serial = f"VX{unit:09d}"
            failed = rng.random() < 0.04
            result, reason = REASONS[rng.randrange(len(REASONS))] if failed else ("ok", None)
            if failed:
                retry.append(serial)
            stamp = (when + timedelta(seconds=slot_index % 30)).strftime("%Y-%m-%dT%H:%M:%SZ")
            local = (when + timedelta(hours=3, seconds=slot_index % 30 + 25)).strftime(
                "%Y-%m-%dT%H:%M:%S+03:00")
            out.write(
                '{"time":"%s","station":"line-%02d","port":"/dev/ttyUSB%d","usb":{"vid":"1a2b",'
                '"pid":"3c4d","serial":"%s","manufacturer":"Vexor","product":"RFID"},'
                '"image":"/srv/firmware/vx-3.2.img","description":"VXRFID(1-65535) /bild 19:49 '
                '02.06.16","region_bytes":28623,"region_sha256":"dfe0c71d5a1f2c3b4e5d6f708192a3b4'
                'c5d6e7f8091a2b3c4d5e6f708192a3b4","bytes_served":%d,"payload_complete":%s,'
                '"requests":%d,"identity_time":%s,"seconds":%.3f,"result":"%s",'
                '"device_error":%s,"exit_status":%d,"id":"%s","schema_version":1,'
                '"vexor_version":"1.0.0","reason":%s,"phases":{"searching":1.5,"programming":%s,'
                '"test_mode":%s},"work_order":"WO-%d","operator":"op%d","slot":"%d",'
                '"usb_path":"1-1.%d"}\n'
                % (stamp, station, slot, serial, 10240 if failed else 28623,
                   "false" if failed else "true", 41 if failed else 113,
                   "null" if failed else '"%s"' % local, 28.5 + rng.random() * 3, result,
                   "11" if result == "device-error" else "null",
                   {"ok": 0, "timeout": 4, "device-error": 2, "port-lost": 4, "open-failed": 1}[result],
                   uuid7(when + timedelta(seconds=slot_index % 30), rng),
                   '"%s"' % reason if reason else "null",
                   "12.0" if failed else "26.9", "null" if failed else "0.002",
                   4711 + tick // 2880, station % 3, slot + 1, slot + 1))
            written += 1
    out.close()


if __name__ == "__main__":
    main(sys.argv)
