"""The one exception of the harness: a step that could not be done or a check that failed."""


class HarnessError(AssertionError):
    """A step of the harness or a check of a test failed."""


def expect(cond, message):
    """A check of a test: raises HarnessError(message) unless cond holds."""
    if not cond:
        raise HarnessError(message)
