#!/usr/bin/python3
"""A sensor unit whose every live frame differs: sync byte 0 and 22 frame bytes of fresh random
readings, paced as the 9600-baud line carries them, on a pseudo-terminal. Prints the terminal's
path on its first line; runs until killed. For the CPU benchmarks: unlike the simulated unit,
whose weather changes slowly, every value on screen changes at every poll."""
import os
import random
import sys
import time
import tty

FRAME_BYTES = 23  # the sync byte and the frame
BYTES_PER_SECOND = 960  # 9600 baud, 10 bits a byte


def frame(rng):
    # Ten readings as (high, low) 7-bit pairs after two unused bytes; no byte but the sync is 0,
    # so the reader never locks on mid-frame.
    out = [0, 0x55, 0x55]
    for _ in range(10):
        out += [rng.randint(1, 127), rng.randint(1, 127)]
    return bytes(out)


def main():
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    rng = random.Random(seed)
    master, slave = os.openpty()
    tty.setraw(slave)
    os.set_blocking(master, False)
    print(os.ttyname(slave), flush=True)
    interval = FRAME_BYTES / BYTES_PER_SECOND
    next_time = time.monotonic()
    while True:
        try:
            os.write(master, frame(rng))
        except BlockingIOError:
            pass
        except OSError:
            # Nobody has the terminal open: the kernel keeps no more; try again next frame.
            pass
        next_time += interval
        delay = next_time - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        else:
            next_time = time.monotonic()


if __name__ == "__main__":
    main()
