"""Hot plug through ostrel.watch, on the virtual cameras (ostrel-vcam --camera g2 --control FIFO)."""

from __future__ import annotations

import queue
import threading

import ostrel
from conftest import wait_until


def test_watch_reports_cameras_coming_and_going(vcam):
    changes: "queue.Queue" = queue.Queue()
    threads = set()

    def on_change(added, removed):
        threads.add(threading.current_thread().name)
        changes.put(([c.id for c in added], [c.id for c in removed], added))

    with ostrel.watch(on_change):
        number = vcam.plug("g2-af")
        added, removed, infos = changes.get(timeout=30)
        assert (added, removed) == (["vid_a547&pid_0011"], [])
        assert infos[0].name == "Ostrel G2 AF" and (640, 480) in infos[0].sizes
        vcam.send(f"unplug {number}")
        assert changes.get(timeout=30)[:2] == ([], ["vid_a547&pid_0011"])
    # On the package's own thread, never the library's monitor thread.
    assert threads == {"ostrel-watch"}

    # Stopped: later changes call nobody.
    number = vcam.replug(number)
    assert wait_until(lambda: len(ostrel.cameras()) == 2)
    vcam.send(f"unplug {number}")
    assert wait_until(lambda: len(ostrel.cameras()) == 1)
    assert changes.empty()


def test_a_new_watch_replaces_the_previous_one(vcam):
    first, second = queue.Queue(), queue.Queue()
    ostrel.watch(lambda added, removed: first.put(added))
    ostrel.watch(lambda added, removed: second.put(added))
    try:
        number = vcam.plug("g2-zoom")
        assert [c.id for c in second.get(timeout=30)] == ["vid_a547&pid_0012"]
        assert first.empty()
    finally:
        ostrel.watch(None)
    vcam.send(f"unplug {number}")
    assert wait_until(lambda: len(ostrel.cameras()) == 1)
