#!/usr/bin/env python3
"""Writes a week of a small line's records (JSON Lines), for the report's picture and trials.

usage: sample-records.py FILE

Six stations of 16 slots; one station's adapter goes bad mid-week and one slot has a worn
contact, so the report has something to show. The same file every time.
"""
import json
import random
import sys
from datetime import datetime, timedelta, timezone

from record_ids import uuid7

REASONS = [
    ("timeout", "the device never asked for the image: no line in 30 s", 5),
    ("timeout", "no line from the device for 60 s after block 41", 2),
    ("device-error", "device error 11: data integrity violated", 3),
    ("port-lost", "the port was lost: Input/output error", 2),
    ("device-error", "device error 1: model mismatch", 1),
    ("open-failed", "cannot open /dev/ttyUSB7: busy (held by another program)", 1),
]



def main(path):
    rng = random.Random(24)
    start = datetime(2026, 12, 7, 6, 0, tzinfo=timezone.utc)
    unit = 0
    with open(path, "w") as out:
        for day in range(7):
            for station in range(6):
                for slot in range(1, 17):
                    retry = []
                    for n in range(rng.randint(18, 26)):
                        when = start + timedelta(days=day, minutes=n * 25 + station * 3 + slot)
                        if retry:
                            serial = retry.pop()
                        else:
                            unit += 1
                            serial = f"VX{unit:07d}"
                        fail_rate = 0.02
                        if station == 3 and day >= 3:
                            fail_rate = 0.12  # its adapter went bad
                        if station == 1 and slot == 7:
                            fail_rate = 0.25  # a worn contact
                        failed = rng.random() < fail_rate
                        result, reason = "ok", None
                        if failed:
                            result, reason, _ = rng.choices(REASONS, [r[2] for r in REASONS])[0]
                            retry.append(serial)
                        out.write(json.dumps({
                            "time": when.strftime("%Y-%m-%dT%H:%M:%SZ"),
                            "station": f"line-{station + 1}",
                            "port": f"/dev/ttyUSB{slot - 1}",
                            "usb": {"vid": "1a2b", "pid": "3c4d", "serial": serial,
                                    "manufacturer": "Vexor", "product": "RFID reader"},
                            "image": "/srv/firmware/vx-3.2.img",
                            "result": result, "reason": reason,
                            "seconds": round(28 + rng.random() * 4, 3),
                            "id": str(uuid7(when, rng)),
                            "work_order": f"WO-{4711 + day // 3}", "operator": None,
                            "slot": str(slot), "usb_path": None}) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
