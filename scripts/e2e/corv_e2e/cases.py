"""Scripts of cases: each case_* function gets a harness of its own; run_cases() is the
command line."""

import argparse
import time

from .errors import HarnessError
from .harness import Harness


def cases_in(namespace):
    """The functions named case_* of a script (its globals()), by the name after "case_"."""
    return {name[len("case_"):]: fn for name, fn in namespace.items() if name.startswith("case_") and callable(fn)}


def run_cases(cases, argv=None, description=None, deadline=150, on_failure=None, harness=Harness):
    """The command line of a script of cases: runs the program given by --exe through the cases
    chosen by --case (repeatable; all by default), each with a harness of its own and `deadline`
    seconds; --keep keeps every harness's folder. A case fails by raising HarnessError: it is
    reported, on_failure(name, error) is called, and the next case runs. `harness` is the class
    each case gets an instance of, with the options a case function carries in its
    harness_options (e.g. {"stack": "alsa"}; a "deadline" there replaces `deadline`). Returns the
    exit status: 1 when a case failed."""
    p = argparse.ArgumentParser(description=description)
    p.add_argument("--exe", required=True, help="the Corvantis program")
    p.add_argument("--case", action="append", choices=sorted(cases), help="a case to run (default: all)")
    p.add_argument("--keep", action="store_true", help="keep the harness's folder")
    a = p.parse_args(argv)
    passed = failed = 0
    for name in a.case or sorted(cases):
        print("== %s" % name, flush=True)
        began = time.monotonic()
        options = dict(getattr(cases[name], "harness_options", {}))
        case_deadline = options.pop("deadline", deadline)
        try:
            with harness(a.exe, deadline=case_deadline, keep=a.keep, **options) as h:
                cases[name](h)
        except HarnessError as e:
            failed += 1
            print("FAIL %s (%.1f s): %s" % (name, time.monotonic() - began, e), flush=True)
            if on_failure is not None:
                on_failure(name, e)
            continue
        passed += 1
        print("ok %s (%.1f s)" % (name, time.monotonic() - began), flush=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0
