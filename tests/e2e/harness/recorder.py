"""The recording default handler: appends each address it is given to the record file.

Run by the desktop entry that handler.py installs: recorder.py RECORD_FILE ADDRESS...
"""

import fcntl
import sys


def main() -> int:
    record, addresses = sys.argv[1], sys.argv[2:]
    with open(record, "a", encoding="utf-8") as file:
        fcntl.flock(file, fcntl.LOCK_EX)
        for address in addresses:
            file.write(address + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
