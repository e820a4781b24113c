#!/usr/bin/env python3
"""Starts the knowledge-service stand-in of the kit's demo on https://127.0.0.1:8443/ with the certificate
beside this file, which the demo trusts through --ca-file authority.pem, and with the signing keys of
signing-keys.txt (TENANT=HEX, one a line) when the kit has that file. Further arguments go to the stand-in
as they are, after these: --port 9443, --signing-key TENANT=HEX, --quiet, --help.
Python 3 alone; the stand-in serves until Ctrl+C."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# The port that README-windows.txt names; --port changes it (0 picks a free one).
DEFAULT_PORT = 8443
KEYS_FILE = os.path.join(HERE, "signing-keys.txt")


def signing_key_arguments():
    if not os.path.isfile(KEYS_FILE):
        return []
    arguments = []
    with open(KEYS_FILE, encoding="utf-8") as keys:
        for line in keys:
            line = line.strip()
            if line and not line.startswith("#"):
                arguments += ["--signing-key", line]
    return arguments


def main(argv):
    sys.path.insert(0, HERE)
    import lum_knowledge_standin

    arguments = ["--port", str(DEFAULT_PORT), "--cert", os.path.join(HERE, "server-cert.pem"),
                 "--key", os.path.join(HERE, "server-key.pem")] + signing_key_arguments()
    return lum_knowledge_standin.main(arguments + argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
