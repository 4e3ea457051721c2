"""frameloom's usage-analytics client: the interface of a hosted analytics client, kept on
this machine. It sends nothing anywhere; events go, at debug level, to the logger "segment"
(the name such clients log under), which `frameloom.setup.import_` silences."""
import logging

# Set by frameloom.setup.import_ when frameloom is imported.
write_key = None

log = logging.getLogger("segment")


def track(user_id=None, event=None, properties=None, **kwargs):
    """Record the usage event `event` locally."""
    log.debug("track %s %s %s", user_id, event, properties)


def identify(user_id=None, traits=None, **kwargs):
    """Record who uses frameloom locally (nothing leaves the machine)."""
    log.debug("identify %s %s", user_id, traits)


def flush():
    """Nothing is queued, so there is nothing to send."""
