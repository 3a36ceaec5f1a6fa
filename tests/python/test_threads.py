"""Runs in Python threads at once (the GIL released while the core
works) give what they give one after the other; SIGINT during a MAD run
stops it from inside with KeyboardInterrupt, and the module goes on."""

import signal
import threading
import traceback

import pytest

from conftest import randtree


@pytest.mark.parametrize("kw", [{"method": "mad", "threads": 1}, {"method": "mad"}, {"outgroup": 3}],
                         ids=repr)
def test_two_threads_at_once(halvorp, kw):
    texts = [randtree(1500, 1, supports=True), randtree(1200, 2) * 2]
    alone = [halvorp.root(t, **kw) for t in texts]
    start = threading.Barrier(2)
    got = [None, None]

    def one(i):
        start.wait()
        got[i] = halvorp.root(texts[i], **kw)

    ts = [threading.Thread(target=one, args=(i,)) for i in (0, 1)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    for a, b in zip(alone, got):
        assert (b.text, b.notes) == (a.text, a.notes)
        assert [t.figures for t in b.trees] == [t.figures for t in a.trees]


def inside_the_run(tb):
    """Whether the traceback ends in the module's call of the core."""
    last = traceback.extract_tb(tb)[-1]
    return last.filename.endswith("halvorp/__init__.py")


@pytest.mark.parametrize("threads", [1, 2])
def test_keyboard_interrupt_stops_mad(halvorp, threads):
    if threading.current_thread() is not threading.main_thread():
        pytest.fail("signals are taken on the main thread alone")
    text = randtree(20000, 7)
    main = threading.main_thread().ident
    timer = threading.Timer(0.1, signal.pthread_kill, (main, signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt) as e:
            halvorp.root(text, method="mad", threads=threads)
    finally:
        timer.cancel()
    # Raised from inside the run, which says it stopped, not after it ended.
    assert inside_the_run(e.value.__traceback__)
    assert getattr(e.value, "__notes__", None) == ["halvorp: the run stopped"]
    # The module works on.
    small = randtree(50, 3)
    assert halvorp.root(small, method="mad").text == halvorp.root(small, method="mad", threads=1).text
