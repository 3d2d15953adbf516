# SPDX-License-Identifier: GPL-3.0-or-later
"""Reducing many files over a Dask cluster (Debian's python3-distributed).

    from dask.distributed import Client
    from glomph.distributed import local_client, reduce_many
    rows = reduce_many(paths, "out/", Client("tcp://scheduler:8786"), colours=128)
    with local_client(4) as client:                     # or 4 worker processes here
        rows = reduce_many(paths, "out/", client)

Files go to the workers in batches (not one task per file). Each batch
asks for the memory its largest file needs (glomph.peak_memory_need, from
the file's first bytes) as the worker resource "memory" when the workers
declare one (dask worker --resources memory=8e9), so that no worker takes
on more large pictures at once than it holds. Every output is written
whole under a temporary name beside its final one and renamed only when
complete. The result is one row per input, in the inputs' order, with the
keys of glomph --json (name, output, size_in, size_out, shift, colours,
palette, psnr, status "ok", "skipped" or "failed", message): a file that
fails is a row, never an exception. Paths may be URLs of any file system
fsspec knows (python3-fsspec), where it is installed.
"""

from __future__ import annotations

import concurrent.futures
import math
import os
import posixpath
import sys
import uuid
from typing import Any, Iterable, Iterator, List, Optional

import glomph

__all__ = ["reduce_many", "local_client"]

# Enough of a file for its memory need: a BMP's header, a PNG's chunks
# before its picture data (beyond these, the need is bounded from IHDR).
HEADER_BYTES = 64 * 1024
OWN_OUTPUT_SUFFIX = "-glomph"


def _is_url(path: str) -> bool:
    return "://" in path and not path.startswith("file://")


def _local(path: str) -> str:
    return path[len("file://"):] if path.startswith("file://") else path


def _open(path: str, mode: str):
    if _is_url(path):
        import fsspec

        return fsspec.open(path, mode).open()
    return open(_local(path), mode)


def _read(path: str, size: int = -1) -> bytes:
    with _open(path, "rb") as file:
        return file.read(size) if size >= 0 else file.read()


def _exists(path: str) -> bool:
    if _is_url(path):
        import fsspec

        fs, inner = fsspec.core.url_to_fs(path)
        return fs.exists(inner)
    return os.path.lexists(_local(path))


def _write_whole(path: str, data: bytes) -> None:
    if not _is_url(path):
        glomph._write_whole(_local(path), data)
        return
    import fsspec

    fs, inner = fsspec.core.url_to_fs(path)
    parent, name = posixpath.split(inner)
    temporary = posixpath.join(parent, f".{name}.{uuid.uuid4().hex}")
    fs.pipe(temporary, data)
    try:
        fs.mv(temporary, inner)
    except BaseException:
        fs.rm(temporary)
        raise


def _message(error: Exception) -> str:
    """A file's failure in the words of its row."""
    if isinstance(error, glomph.Error):
        return error.message
    if isinstance(error, OSError):
        return error.strerror or str(error)
    return f"{type(error).__name__}: {error}"


def _header_of(source: str):
    try:
        return _read(source, HEADER_BYTES)
    except Exception as error:  # a URL fsspec cannot open, too: the file's row, not the call's error
        return error


def _headers(sources: List[str]) -> Iterator[Any]:
    """Each source's first bytes (or the error reading them), in order, as they come."""
    if not any(_is_url(source) for source in sources):
        # A local file's header is a read from the page cache: a pool's threads would cost more than they save.
        yield from map(_header_of, sources)
        return
    # On an object store each header is a request of its own: many at once.
    with concurrent.futures.ThreadPoolExecutor(min(32, len(sources))) as pool:
        yield from pool.map(_header_of, sources)


def _row(name: str, output: Optional[str], message: str = "") -> dict:
    """A file's row, failed with `message` until the file is done."""
    return {"name": name, "output": output, "size_in": 0, "size_out": 0, "shift": None, "colours": None,
            "palette": None, "psnr": None, "status": "failed", "message": message}


def _output_name(source: str, out: str, extension: str) -> str:
    base = posixpath.basename(source.rstrip("/")) if _is_url(source) else os.path.basename(_local(source))
    stem = os.path.splitext(base)[0]
    join = posixpath.join if _is_url(out) else os.path.join
    return join(out, stem + OWN_OUTPUT_SUFFIX + extension)


def _reduce_batch(batch: List[tuple], options: dict, skip_existing: bool) -> List[tuple]:
    """Runs on a worker: each (index, source, output, format) reduced; gives (index, row)."""
    done = []
    workspace = glomph.Workspace()  # the areas of one file kept for the next
    for index, source, output, format in batch:
        row = _row(source, output)
        try:
            if skip_existing and _exists(output):
                row.update(status="skipped", message=f"{output} already exists")
            else:
                data = _read(source)
                row["size_in"] = len(data)
                reduced, encoded = glomph._reduce_to(data, format, options, workspace)
                _write_whole(output, encoded)
                report = reduced.report
                row.update(size_out=len(encoded), shift=report["shift"], colours=report["colours"],
                           palette=report["palette"], psnr=report["psnr"], status="ok")
        except Exception as error:  # a row, never an exception: the batch goes on
            row["message"] = _message(error)
        done.append((index, row))
    return done


def _batches(sources: List[str], out: str, format: Optional[str], options: dict, size: int,
             rows: List[Optional[dict]]) -> Iterator[List[tuple]]:
    """The files planned, (index, source, output, format, need), in batches
    of `size`, each given as soon as it is full, so that the first go to
    work while the next are read; a file that cannot be planned gets its
    failed row in `rows` instead."""
    planned = []
    claimed = {}
    for index, (source, header) in enumerate(zip(sources, _headers(sources))):
        if isinstance(header, Exception):
            rows[index] = _row(source, None, _message(header))
            continue
        own = "png" if header[:8] == b"\x89PNG\r\n\x1a\n" else "bmp" if header[:2] == b"BM" else None
        chosen = format or own or "png"
        output = _output_name(source, out, "." + chosen)
        try:
            need = glomph.peak_memory_need(header, **options)
        except glomph.Error as error:
            rows[index] = _row(source, output, error.message)
            continue
        if output in claimed:
            rows[index] = _row(source, output, f"{output} is also the output of {claimed[output]}")
            continue
        claimed[output] = source
        planned.append((index, source, output, chosen, need))
        if len(planned) == size:
            yield planned
            planned = []
    if planned:
        yield planned


def _default_client():
    try:
        from distributed import get_client

        return get_client()
    except (ImportError, ValueError):
        return None


def _fresh_offload_thread() -> None:
    """In a forked process: only the thread that forked is there. Dask's
    pool of one thread for large messages (over 10 MiB), when this process
    had started that thread, would count it idle and queue work for it for
    ever: the worker gets a pool of its own."""
    utils = sys.modules.get("distributed.utils")
    if utils is not None and isinstance(getattr(utils, "_offload_executor", None),
                                        concurrent.futures.ThreadPoolExecutor):
        utils._offload_executor = concurrent.futures.ThreadPoolExecutor(1, thread_name_prefix="Dask-Offload")


_forks_mended = False


def local_client(workers: Optional[int] = None, **cluster_options: Any):
    """A Dask Client of a new cluster on this machine (a LocalCluster on
    127.0.0.1, closed with the client): `workers` worker processes (by
    default one a core) of one thread each, each declaring its share of the
    machine's memory as the resource "memory", no dashboard. The workers are
    forked from this process: they start in a tenth of a second, where a
    fresh Python each (multiprocessing's "spawn", Dask's default) takes half
    a second importing Dask, and they hold the modules this process has
    imported, glomph among them. Call it before this process starts threads
    of its own (a thread holding a lock at the fork leaves that lock held in
    the workers); a worker that dies is restarted the usual way. Other
    keyword arguments go to LocalCluster."""
    import dask
    import distributed
    from distributed.system import MEMORY_LIMIT

    global _forks_mended
    if not _forks_mended:
        os.register_at_fork(after_in_child=_fresh_offload_thread)
        _forks_mended = True
    workers = workers or os.cpu_count() or 1
    settings = {"n_workers": workers, "threads_per_worker": 1, "processes": True, "host": "127.0.0.1",
                "dashboard_address": None, "resources": {"memory": MEMORY_LIMIT // workers}, **cluster_options}
    with dask.config.set({"distributed.worker.multiprocessing-method": "fork"}):
        return distributed.Client(**settings)


def _workers_memory(client) -> Optional[float]:
    """The least "memory" resource any worker declares; none when one declares none."""
    workers = client.scheduler_info().get("workers", {})
    amounts = [worker.get("resources", {}).get("memory") for worker in workers.values()]
    if not amounts or any(amount is None for amount in amounts):
        return None
    return min(amounts)


def reduce_many(paths_or_urls: Iterable[Any], out: Any, client: Any = None, *, format: Optional[str] = None,
                skip_existing: bool = False, batch_size: Optional[int] = None, **options: Any) -> List[dict]:
    """Reduces every file into the folder `out` as glomph -d OUT does
    (NAME-glomph.png or .bmp, in `format` or else the input's own), over
    the Dask `client` (by default the current one; without any, or with
    client=False, in this process on a pool of threads). options are
    glomph.reduce()'s. Gives one row per input."""
    sources = [os.fspath(path) if isinstance(path, os.PathLike) else str(path) for path in paths_or_urls]
    out = os.fspath(out) if isinstance(out, os.PathLike) else str(out)
    if format not in (None, "png", "bmp"):
        raise glomph.Error(f"format {format!r} is not png or bmp", "bad_options")
    glomph.check_options(**options)  # a bad option is the call's error, not every file's
    if not _is_url(out):
        os.makedirs(_local(out), exist_ok=True)

    rows: List[Optional[dict]] = [None] * len(sources)
    client = client if client is not None else _default_client()
    if not client:
        # In this process: the batches on a pool of threads, the engine working without the GIL.
        threads = os.cpu_count() or 1
        size = batch_size or max(1, math.ceil(len(sources) / (4 * threads)))
        with concurrent.futures.ThreadPoolExecutor(threads) as pool:
            running = [pool.submit(_reduce_batch, [plan[:4] for plan in batch], options, skip_existing)
                       for batch in _batches(sources, out, format, options, size, rows)]
            for future in concurrent.futures.as_completed(running):
                for index, row in future.result():
                    rows[index] = row
        return rows  # type: ignore[return-value]

    from distributed import as_completed

    workers = max(1, len(client.scheduler_info().get("workers", {})))
    # Enough batches that the workers end together, few enough that a task is many files.
    size = batch_size or max(1, math.ceil(len(sources) / (16 * workers)))
    memory = _workers_memory(client)
    batches = {}
    for batch in _batches(sources, out, format, options, size, rows):
        extra = {}
        if memory is not None:
            # The files of a batch are reduced one after another: the largest need is the batch's.
            extra["resources"] = {"memory": min(max(plan[4] for plan in batch), memory)}
        future = client.submit(_reduce_batch, [plan[:4] for plan in batch], options, skip_existing, pure=False,
                               **extra)
        batches[future] = batch
    # The results gathered as they come by the client's own thread, not one request after another.
    for future, result in as_completed(list(batches), with_results=True, raise_errors=False):
        if future.status != "finished":  # the worker was lost, or the task could not run
            try:
                error = future.exception()
            except Exception as cancelled:
                error = cancelled
            message = f"the batch's task failed: {type(error).__name__}: {error}"
            result = [(plan[0], _row(plan[1], plan[2], message)) for plan in batches[future]]
        for index, row in result:
            rows[index] = row
    return rows  # type: ignore[return-value]
