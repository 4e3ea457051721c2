"""The processes below a process, read from /proc: the browser that static image exports
keep running is one."""
import os
import signal


def _processes():
    """Each process as (id, parent id, command name, state)."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat_file:
                stat = stat_file.read()
        except OSError:
            continue  # ended meanwhile
        # The command name stands in parentheses and may hold any character.
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        state, parent = stat[stat.rindex(")") + 2:].split()[:2]
        yield int(entry), int(parent), name, state


def descendants(pid):
    """The processes that `pid` started and theirs, zombies included: {id: command name}."""
    children = {}
    for child, parent, name, _ in _processes():
        children.setdefault(parent, []).append((child, name))
    found, waiting = {}, [pid]
    while waiting:
        for child, name in children.get(waiting.pop(), []):
            found[child] = name
            waiting.append(child)
    return found


def still_there(processes):
    """Those of `processes` ({id: command name}) that still exist, ended or not, under the
    same command name."""
    return {pid: name for pid, parent, name, _ in _processes() if processes.get(pid) == name}


def browsers(pid):
    """The Chromium browsers below `pid`: {id: command name} of each Chromium process whose
    parent is none (a browser starts and ends helper processes of its own as it renders)."""
    below = descendants(pid)
    parents = {child: parent for child, parent, _, _ in _processes()}
    return {child: name for child, name in below.items()
            if "chrom" in name and "chrom" not in below.get(parents.get(child), "")}


def freeze_browsers(pid):
    """Stop (SIGSTOP) the Chromium browsers below `pid`, which then never answer; those frozen,
    {id: command name}. A process of Chromium's start may end between its listing and its
    freeze: it is left out."""
    frozen = {}
    for browser, name in browsers(pid).items():
        try:
            os.kill(browser, signal.SIGSTOP)
            frozen[browser] = name
        except ProcessLookupError:
            pass
    return frozen
