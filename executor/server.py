#!/usr/bin/env python3
"""Starts Tavlen's script server from the folder tavlen_server beside this file:

    PORT=8000 TAVLEN_EXECUTOR_TOKEN=<secret> python3 -I server.py

The build makes one file of the same (a zip application whose __main__ is this file), which the
program writes out and starts the same way. tavlen_server/__main__.py says more."""

import os
import sys

# Run from a folder that the user may not write, or read-only: no compiled files beside it.
sys.dont_write_bytecode = True
_HERE = os.path.dirname(os.path.abspath(__file__))
if _HERE not in sys.path:
    sys.path.insert(0, _HERE)

from tavlen_server.__main__ import main  # noqa: E402 - needs the path above

if __name__ == "__main__":
    sys.exit(main())
