# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""One unattended reading of a lane: `trevik --discover` and `trevik
--self-test`, each under a time-out, their lines and exit codes turned into
a plain record. Shared by the Prometheus textfile collector and the
Icinga/Nagios check, which only format it.

Neither command touches a card: a reading never disturbs a payment that the
lane's own application is making. A probe connects to the card and is left
to an operator who names a reader on purpose.

trevik's lines and exit codes are read exactly as its manual page gives
them, so any installed trevik can be read, whatever its version."""

import os
import subprocess
import time

VERSION = "@PROJECT_VERSION@"

# trevik's own lines, as it writes them (filled in from its source at build time).
BANNER = "@TREVIK_BANNER@"
NO_READERS = "@TREVIK_NO_READERS@"
SERVICE_UNAVAILABLE = "@TREVIK_SERVICE_UNAVAILABLE@"
READER_START = "@TREVIK_READER_START@"
READER_END = "@TREVIK_READER_END@"
DISCOVERY_ERROR_START = "@TREVIK_DISCOVERY_ERROR@"
INVALID_LIST_SIZE = "@TREVIK_INVALID_LIST_SIZE@"
PASS_START = "PASS: "

# How a run of one command ended.
OK = "ok"                          # answered in time with lines trevik writes
TIMED_OUT = "timed_out"            # no answer within the time-out: killed
MISSING = "missing"                # no such file
NOT_EXECUTABLE = "not_executable"  # there, but cannot be run
KILLED = "killed"                  # ended by a signal it did not ask for
FAILED = "failed"                  # ended with output or a code trevik never gives
RUN_STATES = (OK, TIMED_OUT, MISSING, NOT_EXECUTABLE, KILLED, FAILED)

# What discovery found, when it answered.
READERS = "readers"
NO_READER = "no_readers"
NO_SERVICE = "service_unavailable"
DISCOVERY_ERROR = "discovery_error"


def default_trevik():
    """The trevik installed beside these scripts: they live in
    PREFIX/share/trevik-monitoring, trevik in PREFIX/bin."""
    here = os.path.dirname(os.path.realpath(__file__))
    return os.path.normpath(os.path.join(here, "..", "..", "bin", "trevik"))


def run(trevik, argument, timeout):
    """Runs one trevik command. Returns a dict: state, exit_code (None unless
    it exited), lines, seconds, detail (a short phrase for humans)."""
    started = time.monotonic()
    result = {"state": OK, "exit_code": None, "lines": [], "detail": ""}
    try:
        # On a time-out trevik is killed and reaped before this returns.
        done = subprocess.run([trevik, argument], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=timeout, check=False)
    except subprocess.TimeoutExpired:
        result.update(state=TIMED_OUT,
                      detail="trevik %s did not answer within %g s" % (argument, timeout))
    except FileNotFoundError:
        result.update(state=MISSING, detail="%s not found" % trevik)
    except OSError as e:
        result.update(state=NOT_EXECUTABLE, detail="%s cannot be run: %s" % (trevik, e.strerror))
    else:
        if done.returncode < 0:
            result.update(state=KILLED, detail="trevik %s was killed by signal %d"
                          % (argument, -done.returncode))
        else:
            result["exit_code"] = done.returncode
            result["lines"] = done.stdout.decode("utf-8", "replace").splitlines()
    result["seconds"] = time.monotonic() - started
    return result


def read_discovery(result):
    """Adds what discovery found: outcome, readers (names in trevik's order)
    and error_code. An answer trevik never gives turns the run FAILED."""
    result.update(outcome=None, readers=[], error_code=None)
    if result["state"] != OK:
        return result
    lines, code = result["lines"], result["exit_code"]
    body = lines[1:] if lines[:1] == [BANNER] else None
    if body is None:
        return fail(result, "trevik --discover", "no banner")
    readers = [l[len(READER_START):-len(READER_END)] for l in body
               if l.startswith(READER_START) and l.endswith(READER_END)]
    if code == 0 and body == [SERVICE_UNAVAILABLE]:
        result["outcome"] = NO_SERVICE
    elif code == 0 and body == [NO_READERS]:
        result["outcome"] = NO_READER
    elif code == 0 and body and len(readers) == len(body):
        result.update(outcome=READERS, readers=readers)
    elif code == 2 and len(body) == 1 and body[0].startswith(DISCOVERY_ERROR_START):
        result.update(outcome=DISCOVERY_ERROR, error_code=body[0][len(DISCOVERY_ERROR_START) - 2:])
    elif code == 2 and body in ([INVALID_LIST_SIZE], []):
        # The list's size was wrong, or there was no memory for it.
        result.update(outcome=DISCOVERY_ERROR, error_code=None)
    else:
        return fail(result, "trevik --discover", "exit code %d" % code)
    return result


def read_self_test(result):
    """Adds passed (True or False) and failed_group (1 to 6, else None)."""
    result.update(passed=None, failed_group=None)
    if result["state"] != OK:
        return result
    lines, code = result["lines"], result["exit_code"]
    if code == 0 and len(lines) == 1 and lines[0].startswith(PASS_START):
        result["passed"] = True
    elif 1 <= code <= 6 and not lines:
        result.update(passed=False, failed_group=code)
    else:
        return fail(result, "trevik --self-test", "exit code %d" % code)
    return result


def fail(result, command, why):
    result.update(state=FAILED, detail="%s gave an answer trevik never gives (%s)" % (command, why))
    return result


def reading(trevik, timeout):
    """Both commands, each under its own time-out."""
    return {
        "discover": read_discovery(run(trevik, "--discover", timeout)),
        "self_test": read_self_test(run(trevik, "--self-test", timeout)),
    }
