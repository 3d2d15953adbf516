# SPDX-License-Identifier: GPL-3.0-or-later
# glomph.distributed.reduce_many on a LocalCluster of two worker processes
# on 127.0.0.1: every output byte-equal to glomph -d over the same files,
# errors and existing outputs as rows, nothing left beside the outputs.
import os

import pytest
from PIL import Image

distributed = pytest.importorskip("distributed")

import glomph  # noqa: E402
from glomph.distributed import reduce_many  # noqa: E402
from conftest import SAMPLE, run_glomph  # noqa: E402


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None, resources={"memory": 2e9}) as cluster:
        with distributed.Client(cluster) as connected:
            yield connected


def make_inputs(folder):
    """Crops of the sample as PNG and BMP, and one file that is no picture."""
    names = []
    with Image.open(SAMPLE) as sample:
        shot = sample.convert("RGB")
    for i in range(10):
        crop = shot.crop((i * 13, i * 7, 800 - i * 11, 600 - i * 5))
        name = os.path.join(folder, f"shot{i}." + ("png" if i % 2 else "bmp"))
        crop.save(name)
        names.append(name)
    broken = os.path.join(folder, "broken.png")
    with open(broken, "w") as file:
        file.write("not a picture\n")
    names.insert(4, broken)
    return names


def test_reduce_many_equals_glomph_over_the_same_files(work, client):
    inputs_folder = os.path.join(work, "in")
    os.mkdir(inputs_folder)
    inputs = make_inputs(inputs_folder)
    status, _, err = run_glomph("-d", os.path.join(work, "by-glomph"), *inputs, check=False)
    assert status == 1  # the broken file
    rows = reduce_many(inputs, os.path.join(work, "by-dask"), client, batch_size=3, colours=256)

    assert [row["name"] for row in rows] == inputs
    produced = sorted(os.listdir(os.path.join(work, "by-dask")))
    assert produced == sorted(os.listdir(os.path.join(work, "by-glomph")))
    assert len(produced) == 10
    for row in rows:
        if row["name"].endswith("broken.png"):
            assert row["status"] == "failed"
            assert f"glomph: {row['name']}: {row['message']}\n" in err
            continue
        assert row["status"] == "ok", row
        name = os.path.basename(row["output"])
        with open(row["output"], "rb") as ours, open(os.path.join(work, "by-glomph", name), "rb") as theirs:
            data = ours.read()
            assert data == theirs.read(), name
        assert row["size_out"] == len(data) and row["size_in"] == os.path.getsize(row["name"])
        assert row["palette"] and row["colours"] <= 256 and row["psnr"] > 0

    again = reduce_many(inputs, os.path.join(work, "by-dask"), client, skip_existing=True)
    assert [row["status"] for row in again] == [("failed" if row["status"] == "failed" else "skipped") for row in rows]
    assert sorted(os.listdir(os.path.join(work, "by-dask"))) == produced


def test_outputs_that_two_inputs_share_and_bad_options(work, client):
    first = os.path.join(work, "a", "shot.bmp")
    second = os.path.join(work, "b", "shot.bmp")
    for name in (first, second):
        os.makedirs(os.path.dirname(name))
        Image.open(SAMPLE).convert("RGB").crop((0, 0, 90, 60)).save(name)
    rows = reduce_many([first, second, os.path.join(work, "missing.bmp")], os.path.join(work, "out"), client)
    assert [row["status"] for row in rows] == ["ok", "failed", "failed"]
    assert rows[1]["message"] == f"{rows[0]['output']} is also the output of {first}"
    assert rows[2]["message"] == "No such file or directory"
    with pytest.raises(glomph.Error) as raised:
        reduce_many([first], os.path.join(work, "out"), client, colours=300)
    assert raised.value.status == "bad_options"


def test_object_store_urls_through_fsspec_in_this_process(work):
    fsspec = pytest.importorskip("fsspec")
    store = fsspec.filesystem("memory")
    local = os.path.join(work, "shot.bmp")
    Image.open(SAMPLE).convert("RGB").crop((0, 0, 300, 200)).save(local)
    with open(local, "rb") as file:
        store.pipe("/glomph-test/in/shot.bmp", file.read())
    try:
        rows = reduce_many(["memory://glomph-test/in/shot.bmp"], "memory://glomph-test/out", client=False,
                           format="png")
        assert rows[0]["status"] == "ok", rows[0]
        assert store.cat("/glomph-test/out/shot-glomph.png") == glomph.reduce(local).png_bytes()
        assert store.ls("/glomph-test/out", detail=False) == ["/glomph-test/out/shot-glomph.png"]
        unknown = reduce_many(["nosuch-fs://in/shot.bmp"], "memory://glomph-test/out", client=False)
        assert unknown[0]["status"] == "failed" and "nosuch-fs" in unknown[0]["message"], unknown[0]
        again = reduce_many(["memory://glomph-test/in/shot.bmp"], "memory://glomph-test/out", client=False,
                            format="png", skip_existing=True)
        assert again[0]["status"] == "skipped"
    finally:
        store.rm("/glomph-test", recursive=True)


_whole_batch = glomph.distributed._reduce_batch


def _batch_lost_with_shot3(batch, options, skip_existing):
    if any(source.endswith("shot3.png") for _, source, _, _ in batch):
        raise RuntimeError("the worker went away")
    return _whole_batch(batch, options, skip_existing)


def test_local_client_and_a_batch_whose_task_fails(work, monkeypatch):
    # Its workers are forked from this process: they run the function put in here before the start.
    monkeypatch.setattr(glomph.distributed, "_reduce_batch", _batch_lost_with_shot3)
    # Dask's thread for large messages running here before the fork: a worker must not wait for its copy.
    distributed.utils._offload_executor.submit(int).result()
    client = glomph.distributed.local_client(2)
    try:
        assert client.submit(len, bytes(11 << 20)).result(timeout=60) == 11 << 20
        pids = set(client.run(os.getpid).values())
        assert len(pids) == 2 and os.getpid() not in pids
        workers = client.scheduler_info()["workers"].values()
        memory = distributed.system.MEMORY_LIMIT // 2
        assert [worker["resources"] for worker in workers] == [{"memory": memory}] * 2
        inputs_folder = os.path.join(work, "in")
        os.mkdir(inputs_folder)
        inputs = [name for name in make_inputs(inputs_folder) if "broken" not in name]
        run_glomph("-d", os.path.join(work, "by-glomph"), *inputs)
        rows = reduce_many(inputs, os.path.join(work, "by-dask"), client, batch_size=2)
    finally:
        client.close()
    assert client.cluster.status.name == "closed"

    lost = {"shot2.bmp", "shot3.png"}  # the batch of two that shot3.png is in
    for row in rows:
        name = os.path.basename(row["name"])
        if name in lost:
            assert row["status"] == "failed" and not os.path.exists(row["output"])
            assert row["message"] == "the batch's task failed: RuntimeError: the worker went away"
            continue
        assert row["status"] == "ok", row
        with open(row["output"], "rb") as ours, open(os.path.join(work, "by-glomph", os.path.basename(row["output"])),
                                                     "rb") as theirs:
            assert ours.read() == theirs.read(), name
