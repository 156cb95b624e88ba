"""Record ids as the stations write them, for the scripts that make records."""
import uuid


def uuid7(moment, rng):
    """A time-ordered (version 7) UUID: the moment's Unix milliseconds, then 74 random bits
    from rng (a random.Random)."""
    ms = int(moment.timestamp() * 1000)
    rand = rng.getrandbits(74)
    return uuid.UUID(int=(ms << 80) | (0x7 << 76) | ((rand >> 62) << 64) | (0b10 << 62)
                     | (rand & ((1 << 62) - 1)))
